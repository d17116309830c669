#!/usr/bin/env bash
# Starts the real FTP servers that integration tests and benchmarks run against, on
# 127.0.0.1 at free ports, in a private temporary directory. They keep running after
# this script returns; stop them with --stop.
#
#   eval "$(bash tests/servers/start_servers.sh)"                  # start, export the env
#   bash tests/servers/start_servers.sh --stop "$TERN_SERVERS_DIR"   # stop, remove the dir
#
# Progress and errors go to stderr; stdout carries only the export lines, which are also
# written to $TERN_SERVERS_DIR/servers.env. Exported:
#   TERN_SERVERS_DIR        the temporary directory (logs: */server.log, vsftpd/vsftpd.log)
#   TERN_PYFTPD_PORT        pyftpdlib's control port
#   TERN_FTP_USER           pyftpdlib's named user (tern), full permissions
#   TERN_FTP_PASSWORD       its password (tern-secret)
#   TERN_PYFTPD_ROOT        that user's home on disk, shown to the client as "/"
#   TERN_PYFTPD_ANON_ROOT   pyftpdlib's anonymous home on disk, writable, shown as "/"
# and, only when run as root (vsftpd needs it):
#   TERN_VSFTPD_PORT        vsftpd's control port
#   TERN_VSFTPD_USER        vsftpd's named system user (terntest), created if missing
#   TERN_VSFTPD_PASSWORD    its password (tern-secret)
#   TERN_VSFTPD_ROOT        that user's starting directory on disk, owned by it and
#                           shown with its real absolute path (no chroot); a file or
#                           directory a test creates there as root must be chowned to
#                           TERN_VSFTPD_USER before vsftpd may change it
#   TERN_VSFTPD_ANON_ROOT   the anonymous chroot on disk; read-only at its top, as vsftpd
#                           insists, with a writable subdirectory "incoming"
#   TERN_REQUIRE_SERVERS=1  both servers are up: integration tests must not skip
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's interpreter: another python3 earlier on PATH would not see python3-pyftpdlib.
python=/usr/bin/python3
vsftpd_bin=/usr/sbin/vsftpd
ftp_user=tern
vsftpd_user=terntest
password=tern-secret
# Above Linux's usual ephemeral range (32768-60999), so that client sockets rarely take them.
pyftpd_passive=61000-62999
vsftpd_passive_min=63000
vsftpd_passive_max=64999

log() { echo "start_servers: $*" >&2; }

# kill -0 also succeeds on a zombie, and an orphan's zombie may wait a while for init.
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]]
}

stop_dir() {
    local dir=$1 pidfile pid i
    [[ -f $dir/.tern-servers ]] || { log "not a server directory: $dir"; return 1; }
    for pidfile in "$dir"/*/pid; do
        [[ -f $pidfile ]] || continue
        pid=$(<"$pidfile")
        # Each server leads its own process group, so vsftpd's session processes go too.
        kill -TERM -- "-$pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            alive "$pid" || break
            sleep 0.1
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
    done
    rm -rf -- "$dir"
}

if [[ ${1:-} == --stop ]]; then
    [[ -n ${2:-} ]] || { log "usage: $0 --stop DIR"; exit 2; }
    stop_dir "$2"
    exit 0
fi

# True once something accepts connections on 127.0.0.1:$1.
accepting() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
    "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to 10 s for pid $1 to accept on port $2; false if it died or never did.
wait_ready() {
    local pid=$1 port=$2 i
    for ((i = 0; i < 100; i++)); do
        alive "$pid" || return 1
        accepting "$port" && return 0
        sleep 0.1
    done
    return 1
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/tern-servers.XXXXXX")
touch "$dir/.tern-servers"
# mktemp makes it 0700; vsftpd's sessions run as other users and must pass through it.
chmod 755 "$dir"
started=no
trap '[[ $started == yes ]] || stop_dir "$dir"' EXIT

start_pyftpd() {
    local root=$dir/pyftpd pid port
    mkdir -p "$root/home" "$root/anon"
    setsid "$python" -u "$here/pyftpd_server.py" --port 0 --port-file "$root/port" \
        --user "$ftp_user" --password "$password" --home "$root/home" \
        --anon-root "$root/anon" --passive-ports "$pyftpd_passive" \
        </dev/null >"$root/server.log" 2>&1 &
    pid=$!
    echo "$pid" >"$root/pid"
    local i
    for ((i = 0; i < 100; i++)); do
        [[ -s $root/port ]] && break
        alive "$pid" || break
        sleep 0.1
    done
    port=$(cat "$root/port" 2>/dev/null || true)
    if [[ -z $port ]] || ! wait_ready "$pid" "$port"; then
        log "pyftpdlib did not start; its log:"
        cat "$root/server.log" >&2
        return 1
    fi
    log "pyftpdlib ready on 127.0.0.1:$port"
    env_lines+=("TERN_PYFTPD_PORT=$port" "TERN_FTP_USER=$ftp_user"
        "TERN_FTP_PASSWORD=$password" "TERN_PYFTPD_ROOT=$root/home"
        "TERN_PYFTPD_ANON_ROOT=$root/anon")
}

ensure_vsftpd_users() {
    if ! id -u "$vsftpd_user" >/dev/null 2>&1; then
        # Debian's PAM stack for vsftpd wants a shell listed in /etc/shells.
        useradd -m -s /bin/bash "$vsftpd_user"
    fi
    echo "$vsftpd_user:$password" | chpasswd
    if ! id -u ftp >/dev/null 2>&1; then
        useradd --system --home-dir /srv/ftp --no-create-home --shell /usr/sbin/nologin ftp
    fi
}

write_vsftpd_conf() {
    local root=$1 port=$2
    cat >"$root/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
ftpd_banner=Tern test vsftpd
anonymous_enable=YES
anon_root=$root/anon
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
local_enable=YES
local_root=$root/home
local_umask=022
write_enable=YES
userlist_enable=YES
userlist_deny=NO
userlist_file=$root/user_list
pam_service_name=vsftpd
pasv_enable=YES
pasv_min_port=$vsftpd_passive_min
pasv_max_port=$vsftpd_passive_max
port_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$root/empty
dirmessage_enable=NO
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$root/vsftpd.log
syslog_enable=NO
max_clients=0
max_per_ip=0
EOF
    chmod 600 "$root/vsftpd.conf"
}

start_vsftpd() {
    local root=$dir/vsftpd pid port attempt
    ensure_vsftpd_users
    mkdir -p "$root/anon/incoming" "$root/home" "$root/empty"
    # vsftpd refuses an anonymous root that its user may write to; uploads go below it.
    chown root:root "$root/anon" "$root/empty"
    chmod 755 "$root/anon" "$root/empty"
    chown ftp: "$root/anon/incoming"
    chown "$vsftpd_user": "$root/home"
    # Only these names may log in, whatever other accounts the machine has.
    printf '%s\n' "$vsftpd_user" anonymous ftp >"$root/user_list"
    # A port picked here may be taken before vsftpd binds it: try again with another.
    for attempt in 1 2 3; do
        port=$(free_port)
        write_vsftpd_conf "$root" "$port"
        setsid "$vsftpd_bin" "$root/vsftpd.conf" </dev/null >"$root/server.log" 2>&1 &
        pid=$!
        echo "$pid" >"$root/pid"
        if wait_ready "$pid" "$port"; then
            log "vsftpd ready on 127.0.0.1:$port"
            env_lines+=("TERN_VSFTPD_PORT=$port" "TERN_VSFTPD_USER=$vsftpd_user"
                "TERN_VSFTPD_PASSWORD=$password" "TERN_VSFTPD_ROOT=$root/home"
                "TERN_VSFTPD_ANON_ROOT=$root/anon")
            return 0
        fi
        kill -KILL -- "-$pid" 2>/dev/null || true
        log "vsftpd did not start (attempt $attempt); its output:"
        cat "$root/server.log" >&2
    done
    return 1
}

env_lines=("TERN_SERVERS_DIR=$dir")
if ! "$python" -c 'import pyftpdlib' 2>/dev/null; then
    log "$python cannot import pyftpdlib (Debian package python3-pyftpdlib)"
    exit 1
fi
start_pyftpd
if [[ $(id -u) -ne 0 ]]; then
    log "not root: vsftpd skipped (it must start as root); tests that need it will skip"
elif [[ ! -x $vsftpd_bin ]]; then
    log "$vsftpd_bin missing (Debian package vsftpd)"
    exit 1
else
    start_vsftpd
    env_lines+=("TERN_REQUIRE_SERVERS=1")
fi

for line in "${env_lines[@]}"; do
    printf 'export %s\n' "${line%%=*}=$(printf '%q' "${line#*=}")"
done >"$dir/servers.env"
started=yes
cat "$dir/servers.env"
