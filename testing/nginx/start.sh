#!/bin/sh
# Starts nginx on a free loopback port, serving <folder>/root, with its
# configuration, logs and pid file in <folder>; writes the port to
# <folder>/port. Tries a bounded number of ports. With <rate> (nginx's
# limit_rate, e.g. 512k) every reply is sent at most that fast.
#   start.sh <folder> [rate]
set -u
folder=$1
rate_line=""
[ -n "${2:-}" ] && rate_line="limit_rate $2;"
mkdir -p "$folder/root" "$folder/temp"
rm -f "$folder/port"
[ -f "$folder/nginx.pid" ] && kill "$(cat "$folder/nginx.pid")" 2>/dev/null
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
tries=0
while [ $tries -lt 20 ]; do
  tries=$((tries + 1))
  port=$(( 20000 + ($$ * 7 + tries * 131) % 40000 ))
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
  server {
    listen 127.0.0.1:$port;
    root $folder/root;
    $rate_line
  }
}
CONF
  if /usr/sbin/nginx -e "$folder/error.log" -p "$folder" -c "$folder/nginx.conf" 2>>"$folder/start.log"; then
    echo "$port" > "$folder/port"
    exit 0
  fi
done
echo "nginx did not start; see $folder/error.log" >&2
exit 1
