#!/bin/sh
# Makes a throwaway certificate authority and a server certificate for the loopback
# address, for tests and demos that talk HTTPS to 127.0.0.1 only.
#
#   scripts/make_test_ca.sh DIR
#
# DIR receives ca.pem (the bundle a client trusts, e.g. through CURL_CA_BUNDLE),
# server.pem and server.key (for scripts/loopback_https_server.py). The CA key is
# deleted again once the server certificate is signed, so nothing else can ever be
# signed with it. Everything is valid for two days and names 127.0.0.1 and
# localhost only.
set -eu

if [ "$#" -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dir=$1
mkdir -p "$dir"
cd "$dir"

# openssl chats on stderr even when all is well; keep it quiet unless a step fails.
quiet() {
    if ! "$@" >openssl.log 2>&1; then
        cat openssl.log >&2
        exit 1
    fi
}

# P-256 keys: generated in milliseconds, which keeps per-test set-up cheap.
quiet openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -keyout ca.key -out ca.pem -days 2 -subj "/CN=Vostrel loopback test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"

quiet openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -keyout server.key -out server.csr -subj "/CN=127.0.0.1"

cat > server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -out server.pem -days 2 -extfile server.ext

rm -f ca.key ca.srl server.csr server.ext openssl.log
chmod 600 server.key
