#!/bin/sh
# Throw-away certificates for the test peer's WSS listener: a private CA (ca.pem, which the tests trust)
# and a server certificate it signs, valid for DOMAIN, localhost and 127.0.0.1.
# Usage: make-cert.sh OUTDIR [DOMAIN]   -> OUTDIR/ca.pem ca.key cert.pem key.pem (valid 2 days)
set -eu
out=${1:?usage: make-cert.sh OUTDIR [DOMAIN]}
domain=${2:-test.local}
mkdir -p "$out"
umask 077
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=corvane test SIP CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$out/ca.key" -out "$out/ca.pem" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$domain" \
  -keyout "$out/key.pem" -out "$tmp/req.csr" 2>/dev/null
cat > "$tmp/ext" <<EXT
subjectAltName=DNS:$domain,DNS:localhost,IP:127.0.0.1
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
EXT
openssl x509 -req -in "$tmp/req.csr" -CA "$out/ca.pem" -CAkey "$out/ca.key" -CAcreateserial \
  -days 2 -extfile "$tmp/ext" -out "$out/cert.pem" 2>/dev/null
rm -f "$out/ca.srl"
chmod 644 "$out/cert.pem" "$out/ca.pem"
