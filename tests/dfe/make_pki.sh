#!/usr/bin/env bash
# A test PKI made at run time: a CA, the fake service's server certificate for 127.0.0.1 and the
# A1 files (PKCS#12) of two companies, all signed by that CA; and the company's CNPJ on a
# self-signed A1 file (estranha.p12) the service does not trust.
#   make_pki.sh DIR CNPJ OTHER_CNPJ PASSWORD
set -euo pipefail
dir=$1 cnpj=$2 other=$3 pass=$4
mkdir -p "$dir"
cd "$dir"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/C=BR/O=Teste/CN=AC de Teste"
q openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/C=BR/CN=localhost" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
q openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 -copy_extensions copy
company() {   # name cnpj file
  q openssl req -newkey rsa:2048 -nodes -keyout "$3.key" -out "$3.csr" -subj "/C=BR/O=ICP-Brasil/CN=$1:$2" \
    -addext "subjectAltName=otherName:2.16.76.1.3.3;UTF8:$2"
  q openssl x509 -req -in "$3.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$3.pem" -days 30 -copy_extensions copy
  q openssl pkcs12 -export -inkey "$3.key" -in "$3.pem" -certfile ca.pem -out "$3.p12" -passout "pass:$pass" -name "$1"
  # The same in the older encryption (RC2/3DES) many A1 files still come in.
  q openssl pkcs12 -export -legacy -inkey "$3.key" -in "$3.pem" -certfile ca.pem -out "$3-legado.p12" -passout "pass:$pass"
  rm -f "$3.key" "$3.csr"
}
company "COMERCIAL VALE VERDE LTDA" "$cnpj" empresa
company "OUTRA EMPRESA LTDA" "$other" outra
# The company's CNPJ on a certificate of no CA the service trusts.
q openssl req -x509 -newkey rsa:2048 -nodes -keyout estranha.key -out estranha.pem -days 30 \
  -subj "/C=BR/CN=COMERCIAL VALE VERDE LTDA:$cnpj" -addext "subjectAltName=otherName:2.16.76.1.3.3;UTF8:$cnpj"
q openssl pkcs12 -export -inkey estranha.key -in estranha.pem -out estranha.p12 -passout "pass:$pass"
rm -f server.csr estranha.key
