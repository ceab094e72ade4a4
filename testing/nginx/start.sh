#!/bin/sh
# Starts nginx on a free loopback port, serving <folder>/root, with its
# configuration, logs and pid file in <folder>; writes the port to
# <folder>/port. Tries a bounded number of ports. With <rate> (nginx's
# limit_rate, e.g. 512k) every reply is sent at most that fast.
# With --tls it serves https instead, with the certificates that
# certificates.sh makes in <folder>/tls: the good one on <folder>/port, the
# others each on a port of their own (port.other-name, port.expired,
# port.untrusted); on every port /auth/ asks for the user in tls/htpasswd.
#   start.sh [--tls] <folder> [rate]
set -u
tls=""
[ "$1" = --tls ] && { tls=1; shift; }
folder=$1
rate_line=""
[ -n "${2:-}" ] && rate_line="limit_rate $2;"
mkdir -p "$folder/root" "$folder/temp"
rm -f "$folder"/port*
if [ -n "$tls" ]; then
  sh "$(dirname "$0")/certificates.sh" "$folder/tls" || exit 1
fi
# One server block: port, then the certificate's name in tls/ for --tls.
server_block() {
  ssl_lines=""
  [ -n "$tls" ] && ssl_lines="ssl_certificate $folder/tls/$2.pem; ssl_certificate_key $folder/tls/server.key;
    location /auth/ { auth_basic test; auth_basic_user_file $folder/tls/htpasswd; }"
  cat <<BLOCK
  server {
    listen 127.0.0.1:$1${tls:+ ssl};
    root $folder/root;
    $rate_line
    $ssl_lines
  }
BLOCK
}
[ -f "$folder/nginx.pid" ] && kill "$(cat "$folder/nginx.pid")" 2>/dev/null
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
tries=0
while [ $tries -lt 20 ]; do
  tries=$((tries + 1))
  port=$(( 20000 + ($$ * 7 + tries * 131) % 40000 ))
  servers=$(server_block $port good)
  [ -n "$tls" ] && servers="$servers
$(server_block $((port + 1)) other-name)
$(server_block $((port + 2)) expired)
$(server_block $((port + 3)) untrusted)"
  cat > "$folder/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon on;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 64; }
http {
  access_log $folder/access.log;
  client_body_temp_path $folder/temp/body;
  proxy_temp_path $folder/temp/proxy;
  fastcgi_temp_path $folder/temp/fastcgi;
  uwsgi_temp_path $folder/temp/uwsgi;
  scgi_temp_path $folder/temp/scgi;
  default_type application/octet-stream;
$servers
}
CONF
  if /usr/sbin/nginx -e "$folder/error.log" -p "$folder" -c "$folder/nginx.conf" 2>>"$folder/start.log"; then
    echo "$port" > "$folder/port"
    if [ -n "$tls" ]; then
      echo $((port + 1)) > "$folder/port.other-name"
      echo $((port + 2)) > "$folder/port.expired"
      echo $((port + 3)) > "$folder/port.untrusted"
    fi
    exit 0
  fi
done
echo "nginx did not start; see $folder/error.log" >&2
exit 1
