# Sourced by the timed benchmark scripts of bench/: a loopback nginx for the
# script's life, the 1080p encode they play, and timing helpers.
#
#   bench_start_nginx ROOT PROBE [ACCESS_LOG]  nginx on a free loopback port
#       serving ROOT; waits until PROBE (a path) answers. Sets $port and
#       $nginx_dir (a scratch folder, removed at exit). With ACCESS_LOG,
#       every request and its range go to $nginx_dir/access.log.
#       BENCH_NGINX_CONNECTIONS: its connection limit (256 unless set).
#   bench_source_1080p PATH  the 60 s 1080p H.264 (8 Mb/s, 2 s GOP) and AAC
#       encode at PATH, made when missing.
#   now, median  wall-clock seconds; the median of the numbers on stdin.

nginx_dir=$(mktemp -d /tmp/bench-nginx.XXXXXX)
nginx_pid=
bench_cleanup() {
    # A killed nginx makes `wait` fail; under `set -e` that would end the trap
    # before the scratch folder is removed.
    if [[ -n $nginx_pid ]]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$nginx_dir"
}
trap bench_cleanup EXIT

bench_start_nginx() {
    local root=$1 probe=$2 log=${3:-}
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    local access="access_log off;"
    [[ -n $log ]] && access="log_format requests '\$request_uri \$http_range'; access_log $nginx_dir/access.log requests;"
    {
        [[ $(id -u) == 0 ]] && echo "user root root;"
        cat <<CONF
worker_processes 1;
error_log $nginx_dir/error.log warn;
pid $nginx_dir/nginx.pid;
events { worker_connections ${BENCH_NGINX_CONNECTIONS:-256}; }
http {
  types { application/dash+xml mpd; video/mp4 mp4 m4s; }
  $access
  client_body_temp_path $nginx_dir/body;
  proxy_temp_path $nginx_dir/proxy;
  fastcgi_temp_path $nginx_dir/fastcgi;
  uwsgi_temp_path $nginx_dir/uwsgi;
  scgi_temp_path $nginx_dir/scgi;
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $root; }
}
CONF
    } > "$nginx_dir/nginx.conf"
    nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/error.log" -g 'daemon off;' &
    nginx_pid=$!
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/$probe" && return 0
        sleep 0.05
    done
    echo "nginx did not start: $(cat "$nginx_dir/error.log")" >&2
    exit 1
}

bench_source_1080p() {
    local source=$1
    [[ -s $source ]] && return 0
    mkdir -p "$(dirname "$source")"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 \
        -t 60 -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
        -b:v 8M -maxrate 8M -bufsize 16M -g 60 -keyint_min 60 -sc_threshold 0 \
        -c:a aac -b:a 128k -ac 2 "$source.part.mp4"
    mv "$source.part.mp4" "$source"
}

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
