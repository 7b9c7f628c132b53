#!/usr/bin/env bash
# Connection-per-request POST of a 100-byte body through the sample plugin, against nginx answering a fixed reply,
# over HTTP and over HTTPS (TLS 1.3 with a full RSA-2048 handshake per request on both, each sending a
# two-certificate chain), at 1, 8 and 64 concurrent clients.
# The two servers alternate over several rounds; each round gives a ratio to nginx, and their medians are
# reported. Also reports the idle memory and thread count of the headless host, and its thread count after 100 000
# connections.
# Run by hand: bench/server-vs-nginx.sh [rounds] [seconds-per-run]. Needs nginx-light (installed when missing).
# Each client of the load runs on a thread of its own; LOAD_WORKERS=W makes them share W event loops, as in wrk.
# Everything listens on 127.0.0.1 only and every run is bounded in time or request count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
seconds=${2:-5}
build=${BENCH_BUILD:-$root/build-bench}
host_http=${HOST_HTTP_PORT:-21754}
host_https=${HOST_HTTPS_PORT:-21755}
nginx_http=${NGINX_HTTP_PORT:-21756}
nginx_https=${NGINX_HTTPS_PORT:-21757}
workers=${LOAD_WORKERS:+--workers $LOAD_WORKERS}

missing=()
[ -x /usr/sbin/nginx ] || command -v nginx >/dev/null || missing+=(nginx-light)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target orvane-plugin-host npOrvanePlugin orvane-load-client >/dev/null
client="$build/bin/orvane-load-client"
name=$(cat "$build/tls/host-name.txt")

work=$(mktemp -d)
host_pid=""
nginx_pid=""
cleanup() {
    [ -n "$host_pid" ] && kill -TERM "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The host, without a window and without a log, with its own settings file.
mkdir -p "$work/config/Orvane/OrvanePlugin"
printf '[Server]\r\nDomains=trusted.example\r\n[Server_HTTP]\r\nPort=%s\r\n[Server_HTTPS]\r\nPort=%s\r\n' \
    "$host_http" "$host_https" >"$work/config/Orvane/OrvanePlugin/orvane-plugin-host.ini"
XDG_CONFIG_HOME="$work/config" "$build/bin/orvane-plugin-host" --headless >"$work/host.out" 2>&1 &
host_pid=$!
for _ in $(seq 100); do grep -q "Running;" "$work/host.out" && break; sleep 0.1; done
grep -q "Running;" "$work/host.out" || { cat "$work/host.out"; exit 1; }

# nginx with a fixed reply, no keep-alive, and the same TLS work as the host: an RSA-2048 server key and a
# chain of the server certificate followed by its CA certificate, as the host sends, and one session ticket per
# connection, as the host issues (the load client never resumes a session). Other TLS settings at their defaults.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/nginx-ca.key" -out "$work/nginx-ca.pem" -days 2 \
    -subj "/CN=Bench CA" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$work/nginx.key" -out "$work/nginx.csr" -subj "/CN=$name" 2>/dev/null
printf 'subjectAltName=DNS:%s\n' "$name" >"$work/nginx.ext"
openssl x509 -req -in "$work/nginx.csr" -CA "$work/nginx-ca.pem" -CAkey "$work/nginx-ca.key" -CAcreateserial \
    -days 2 -extfile "$work/nginx.ext" -out "$work/nginx-leaf.pem" 2>/dev/null
cat "$work/nginx-leaf.pem" "$work/nginx-ca.pem" >"$work/nginx.pem"
mkdir -p "$work/nginx/logs"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_http;
        listen 127.0.0.1:$nginx_https ssl;
        ssl_certificate $work/nginx.pem;
        ssl_certificate_key $work/nginx.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_session_cache shared:bench:1m;
        ssl_conf_command NumTickets 1;
        location / { default_type text/html; return 200 '{"ok":true,"data":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}'; }
    }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$nginx_http") 2>/dev/null && break; sleep 0.1; done

ticks=$(getconf CLK_TCK)
# CPU time in clock ticks of a process and its children (nginx's workers), from /proc.
cpu_ticks() {
    local total=0 pid
    for pid in "$1" $(pgrep -P "$1" || true); do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}
status_field() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }

idle_rss=$(status_field "$host_pid" VmRSS)
idle_threads=$(status_field "$host_pid" Threads)

# The same TLS version on both, or the HTTPS figures would compare protocols (nginx 1.22 defaults to TLS 1.2).
tls_version() {
    echo | openssl s_client -connect "127.0.0.1:$1" -servername "$name" 2>/dev/null | awk '/^New, /{print $2}'
}
[ "$(tls_version "$host_https")" = "$(tls_version "$nginx_https")" ] ||
    { echo "the host and nginx negotiate different TLS versions" >&2; exit 1; }

results="$work/results.jsonl"
for round in $(seq "$rounds"); do
    for scheme in http https; do
        for clients in 1 8 64; do
            # Each server goes first in every other round, so that neither gains from going first.
            order="host nginx"; [ $((round % 2)) -eq 0 ] && order="nginx host"
            for server in $order; do
                if [ "$server" = host ]; then pid=$host_pid; port=$host_http; [ "$scheme" = https ] && port=$host_https
                else pid=$nginx_pid; port=$nginx_http; [ "$scheme" = https ] && port=$nginx_https; fi
                before=$(cpu_ticks "$pid")
                line=$("$client" --url "$scheme://$name:$port/" --clients "$clients" $workers --seconds "$seconds")
                after=$(cpu_ticks "$pid")
                echo "{\"round\":$round,\"server\":\"$server\",\"scheme\":\"$scheme\",\"clients\":$clients,\"cpu_ticks\":$((after - before)),\"ticks\":$ticks,\"result\":$line}" >>"$results"
                echo "round $round $scheme c=$clients $server: $line" >&2
            done
        done
    done
done

# Threads come back to the idle count after many connections.
"$client" --url "http://$name:$host_http/" --clients 8 --requests 100000 >"$work/many.json"
for _ in $(seq 100); do [ "$(status_field "$host_pid" Threads)" -le "$idle_threads" ] && break; sleep 0.1; done
after_threads=$(status_field "$host_pid" Threads)

python3 - "$results" "$idle_rss" "$idle_threads" "$after_threads" "$work/many.json" <<'PY'
import json, statistics, sys
path, idle_rss, idle_threads, after_threads, many = sys.argv[1:]
rows = [json.loads(l) for l in open(path)]
def value(r, key):
    res = r["result"]
    return 1000.0 * r["cpu_ticks"] / r["ticks"] / max(res["requests"], 1) if key == "cpu_ms" else res[key]
def cell(scheme, clients):
    return [r for r in rows if (r["scheme"], r["clients"]) == (scheme, clients)]
def median(server, scheme, clients, key):
    return statistics.median(value(r, key) for r in cell(scheme, clients) if r["server"] == server)
# The two runs of a round are next to each other in time, so each round gives one ratio, free of the machine's
# drift between rounds; the median of those ratios is reported.
def ratio(scheme, clients, key):
    rounds = {}
    for r in cell(scheme, clients):
        rounds.setdefault(r["round"], {})[r["server"]] = value(r, key)
    return statistics.median(v["host"] / v["nginx"] for v in rounds.values() if len(v) == 2 and v["nginx"] > 0)
print("| scheme | clients | host req/s | nginx req/s | req/s ratio | p50 ratio | p99 ratio | host CPU ms/req | nginx CPU ms/req | CPU ratio | errors host/nginx |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for scheme in ("http", "https"):
    for clients in (1, 8, 64):
        h = {k: median("host", scheme, clients, k) for k in ("rps", "cpu_ms")}
        n = {k: median("nginx", scheme, clients, k) for k in ("rps", "cpu_ms")}
        q = {k: ratio(scheme, clients, k) for k in ("rps", "p50_ms", "p99_ms", "cpu_ms")}
        errors = [sum(r["result"]["errors"] for r in cell(scheme, clients) if r["server"] == s) for s in ("host", "nginx")]
        print(f"| {scheme} | {clients} | {h['rps']:.0f} | {n['rps']:.0f} | {q['rps']:.2f} | {q['p50_ms']:.2f} | "
              f"{q['p99_ms']:.2f} | {h['cpu_ms']:.3f} | {n['cpu_ms']:.3f} | {q['cpu_ms']:.2f} | {errors[0]}/{errors[1]} |")
m = json.load(open(many))
print()
print(f"Headless host idle: RSS {int(idle_rss)/1024:.1f} MB, {idle_threads} threads; after {m['requests']} connections "
      f"({m['errors']} errors): {after_threads} threads")
PY
