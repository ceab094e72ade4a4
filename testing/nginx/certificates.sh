#!/bin/sh
# Makes, in <folder>, what the TLS nginx serves: a test CA of its own (ca.pem,
# and ca.der for the Windows store), a second CA that nobody trusts, one
# server key and four server certificates: good.pem (localhost, valid),
# other-name.pem (another name), expired.pem (localhost, out of date) and
# untrusted.pem (localhost, from the second CA). Also htpasswd and
# credentials ("user:password") for basic authentication. Everything is new
# on each run; nothing here is kept in the source tree.
#   certificates.sh <folder>
set -eu
folder=$1
rm -rf "$folder"
mkdir -p "$folder/ca"
cd "$folder"
quiet() { "$@" >/dev/null 2>&1 || { echo "certificates.sh: $* failed" >&2; exit 1; }; }

make_ca() {  # name, subject
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
make_ca ca "Deployment Test CA"
make_ca other-ca "Untrusted Test CA"
quiet openssl x509 -in ca.pem -outform DER -out ca.der
quiet openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"

# openssl ca signs with chosen dates, which the expired certificate needs.
touch ca/index.txt
echo 1000 >ca/serial
cat >ca.cnf <<CONF
[ca]
default_ca = test
[test]
dir = $folder/ca
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:\$ENV::SERVER_NAME
CONF
sign() {  # output, CA name, DNS name, openssl ca date options...
  out=$1 ca=$2 name=$3
  shift 3
  SERVER_NAME=$name quiet openssl ca -batch -config ca.cnf -extensions server -notext \
    -cert "$ca.pem" -keyfile "$ca.key" -in server.csr -out "$out" "$@"
}
sign good.pem ca localhost -days 30
sign other-name.pem ca other.invalid -days 30
sign expired.pem ca localhost -startdate 20200101000000Z -enddate 20200201000000Z
sign untrusted.pem other-ca localhost -days 30

password=$(openssl rand -hex 12)
printf 'tester:%s\n' "$(openssl passwd -apr1 "$password")" >htpasswd
printf 'tester:%s\n' "$password" >credentials
