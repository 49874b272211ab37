#pragma once
// What a portal window gives the import window: the document it obtained and the access key as
// the user typed it (ChaveRFB). The import window clears its movement type, names the document in
// its file label, loads it and enables its load list.
#include <QString>

#include <functional>

namespace korvan::portal {

using Entrega = std::function<void(const QString& arquivo, const QString& chaveDigitada)>;

} // namespace korvan::portal
