/*
 * Turns errno values into short Portuguese phrases for the store's error messages; any code not
 * listed falls back to its number and the C library's text.
 */
#include "store/error.h"

#include <cerrno>
#include <cstring>

namespace korvan::store {

std::string systemErrorText(int err)
{
    switch (err) {
    case ENOENT: return "arquivo ou pasta não encontrado";
    case EISDIR: return "é uma pasta, não um arquivo";
    case ENOTDIR: return "um componente do caminho não é uma pasta";
    // EACCES and EPERM share one phrase, and so do EMFILE and ENFILE: the user sees no difference
    // between each pair.
    case EACCES: case EPERM: return "permissão negada";
    case EROFS: return "o disco é somente leitura";
    case ENOSPC: return "disco cheio";
    case EDQUOT: return "cota de disco excedida";
    case EIO: return "erro de entrada e saída no disco";
    case EMFILE: case ENFILE: return "arquivos abertos demais";
    case EAGAIN: return "recurso temporariamente indisponível";
    case EDEADLK: return "bloqueio recusado: espera circular entre processos";
    case ENOLCK: return "sem bloqueios disponíveis";
    case EFBIG: return "arquivo grande demais";
    case ENAMETOOLONG: return "nome de arquivo longo demais";
    case EINVAL: return "argumento inválido";
    case ENOMEM: return "memória insuficiente";
    case EBUSY: return "arquivo ou dispositivo ocupado";
    case EEXIST: return "o arquivo já existe";
    // Any other code keeps its number and the text strerror gives, so the message is untranslated
    // but still identifiable.
    default: return "erro " + std::to_string(err) + " do sistema (" + std::strerror(err) + ")";
    }
}

} // namespace korvan::store
