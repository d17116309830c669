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
#   TERN_SERVERS_DIR        the temporary directory (logs: */server.log, vsftpd*/vsftpd.log,
#                           pureftpd*/pure-ftpd.log)
#   TERN_PYFTPD_PORT        pyftpdlib's control port
#   TERN_FTP_USER           pyftpdlib's named user (tern), full permissions
#   TERN_FTP_PASSWORD       its password (tern-secret)
#   TERN_PYFTPD_ROOT        that user's home on disk, shown to the client as "/"
#   TERN_PYFTPD_ANON_ROOT   pyftpdlib's anonymous home on disk, writable, shown as "/"
#   TERN_PYFTPD6_PORT, TERN_PYFTPD6_ROOT, TERN_PYFTPD6_ANON_ROOT
#                           another plain pyftpdlib, the same users, on ::1 (IPv6 only:
#                           it answers EPSV and EPRT, and refuses PASV and PORT)
# FTP over TLS: certificates made here with openssl, self-signed, CN=localhost, with
# subjectAltName IP:127.0.0.1 and DNS:localhost, valid 30 days, keys unencrypted:
#   TERN_TLS_CERT           PEM certificate of every TLS server below, but the one at
#                           TERN_PYFTPD_TLS_OTHER_CERT_PORT
#   TERN_TLS_KEY            its private key (PEM)
#   TERN_TLS_CERT_SHA256    its SHA-256 fingerprint, "AB:CD:..." (openssl x509 -fingerprint)
#   TERN_TLS_OTHER_CERT, TERN_TLS_OTHER_KEY, TERN_TLS_OTHER_CERT_SHA256
#                           a second, different certificate, the same way
# pyftpdlib with explicit TLS (AUTH TLS), required on the control and data channels
# (USER/PASS before AUTH, PASV/PORT before PROT P: 550), same users as the plain one,
# logging every command line and reply (a PASS shows as "<- PASS ******"):
#   TERN_PYFTPD_TLS_PORT, TERN_PYFTPD_TLS_ROOT, TERN_PYFTPD_TLS_ANON_ROOT
#   TERN_PYFTPD_TLS_LOG     its log
# It is pyftpdlib 1.5.7 as Debian ships it: a data connection on which the client speaks
# before pyftpdlib has its transfer command (a TLS handshake begun at once; in active mode
# pyftpdlib connects already at PORT) is taken for one the client closed, and dropped.
#   TERN_PYFTPD_TLS_OTHER_CERT_PORT, _ROOT, _ANON_ROOT, _LOG
#                           another such pyftpdlib, which shows TERN_TLS_OTHER_CERT ...
#   TERN_PYFTPD_TLS_OTHER_CERT_SWITCH
#                           ... or TERN_TLS_CERT to the sessions that begin while this
#                           file exists (absent at start; a test that creates it removes
#                           it): "the certificate of host:port changed" on one port
# and, only when run as root (vsftpd and pure-ftpd need it):
#   TERN_VSFTPD_PORT        vsftpd's control port
#   TERN_VSFTPD_USER        vsftpd's named system user (terntest), created if missing
#   TERN_VSFTPD_PASSWORD    its password (tern-secret)
#   TERN_VSFTPD_ROOT        that user's starting directory on disk, owned by it and
#                           shown with its real absolute path (no chroot); a file or
#                           directory a test creates there as root must be chowned to
#                           TERN_VSFTPD_USER before vsftpd may change it
#   TERN_VSFTPD_ANON_ROOT   the anonymous chroot on disk; read-only at its top, as vsftpd
#                           insists, with a writable subdirectory "incoming"
#   TERN_VSFTPD_TLS_PORT    vsftpd with explicit TLS (AUTH TLS) on TERN_TLS_CERT, required
#                           for logins and data, named and anonymous (USER before AUTH:
#                           530, and vsftpd hangs up); TLS session reuse required on data
#                           connections (require_ssl_reuse=YES, else 522)
#   TERN_VSFTPD_TLS_ROOT, TERN_VSFTPD_TLS_ANON_ROOT   its homes, as for the plain vsftpd
#   TERN_VSFTPD_TLS_LOG     its log: every command and reply ("FTP command: ...", a PASS
#                           shows as "PASS <password>") and each transfer
#   TERN_VSFTPD_IMPLICIT_PORT, _ROOT, _ANON_ROOT, _LOG
#                           the same with implicit TLS (ftps://: TLS from the first byte)
#   TERN_VSFTPD6_PORT, TERN_VSFTPD6_ROOT, TERN_VSFTPD6_ANON_ROOT
#                           a plain vsftpd on ::1 (listen_ipv6=YES), the same users
#   TERN_VSFTPD_LIMITED_PORT, TERN_VSFTPD_LIMITED_ROOT, TERN_VSFTPD_LIMITED_ANON_ROOT
#                           a plain vsftpd that takes 2 sessions from one address
#                           (max_per_ip=2), the same users; a third gets "421 There are
#                           too many connections from your internet address." and is
#                           closed
#   TERN_VSFTPD_SINGLE_PORT, TERN_VSFTPD_SINGLE_ROOT, TERN_VSFTPD_SINGLE_ANON_ROOT
#                           the same with one session from one address (max_per_ip=1),
#                           sending at most 300 000 bytes a second per transfer
#                           (local_max_rate), so that a file is still moving when a
#                           command comes
#   TERN_PUREFTPD_PORT      pure-ftpd's control port (Debian's 1.0.50, run from its package
#                           unpacked into /var/cache/ftptern-tests/pure-ftpd: as a package
#                           it conflicts with vsftpd); no anonymous login
#   TERN_PUREFTPD_USER      its named user (ternpure), a virtual user of pure-ftpd's own
#                           database (pure-pw), chrooted to its home
#   TERN_PUREFTPD_PASSWORD  its password (tern-secret)
#   TERN_PUREFTPD_SYSTEM_USER
#                           the system user whose files that user's are (terntest): a file
#                           a test creates there as root must be chowned to it
#   TERN_PUREFTPD_ROOT      that user's home on disk, shown to the client as "/"
#   TERN_PUREFTPD_LOG       its log (pure-ftpd -d -d through syslog, caught by
#                           syslog_to_file.py): each connection, command ("Command [retr]
#                           [name]", lower case, a PASS as "[<*>]") and reply line, tagged
#                           with the session's process id; its transfers.log beside it
#                           has one line a finished transfer
#   TERN_PUREFTPD_TLS_PORT, TERN_PUREFTPD_TLS_ROOT, TERN_PUREFTPD_TLS_LOG
#                           pure-ftpd with explicit TLS (AUTH TLS) on TERN_TLS_CERT,
#                           required for the login and for data (--tls=3), the same user
#                           (USER before AUTH: 421)
# Either pure-ftpd ends a download whose data connection the client closed with one reply
# coded 150 ("150 0.000 seconds (measured here), ..."); an ABOR it reads while it still
# sends gets "426 ABORT" and "226-Transfer aborted", one read after that "226 Since you
# see this ABOR must've succeeded".
#   TERN_REQUIRE_SERVERS=1  all servers are up: integration tests must not skip
# Every TLS server speaks TLS 1.2 and 1.3. Over 1.3 each handshake, a data connection's
# too, ends with session tickets from the server; a client that closes an upload's data
# connection with them unread (no close_notify exchange) makes its kernel reset the
# connection: vsftpd then answers 426, and pyftpdlib may keep a truncated file and
# answer 226. By hand, curl 7.88.1 (Debian 12) hangs on FTPS in active mode: use lftp.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's interpreter: another python3 earlier on PATH would not see python3-pyftpdlib.
python=/usr/bin/python3
vsftpd_bin=/usr/sbin/vsftpd
openssl_bin=/usr/bin/openssl
ftp_user=tern
vsftpd_user=terntest
password=tern-secret
# Above Linux's usual ephemeral range (32768-60999), so that client sockets rarely take them.
pyftpd_passive=61000-62999
vsftpd_passive_min=63000
vsftpd_passive_max=64999
pureftpd_passive_min=65000
pureftpd_passive_max=65535
pureftpd_user=ternpure
# Kept across runs and work trees: fetched once from Debian's archive.
pureftpd_cache=/var/cache/ftptern-tests/pure-ftpd
pureftpd_bin=$pureftpd_cache/root/usr/sbin/pure-ftpd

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

# True once something accepts connections on ${2:-127.0.0.1}:$1.
accepting() { (exec 3<>"/dev/tcp/${2:-127.0.0.1}/$1") 2>/dev/null; }

# A free port on ${1:-127.0.0.1}.
free_port() {
    "$python" -c 'import socket, sys
host = sys.argv[1]
s = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
s.bind((host, 0))
print(s.getsockname()[1])' "${1:-127.0.0.1}"
}

# Waits up to 10 s for pid $1 to accept on port $2 at ${3:-127.0.0.1}; false if it
# died or never did.
wait_ready() {
    local pid=$1 port=$2 host=${3:-127.0.0.1} i
    for ((i = 0; i < 100; i++)); do
        alive "$pid" || return 1
        accepting "$port" "$host" && return 0
        sleep 0.1
    done
    return 1
}

# True once a TLS handshake on 127.0.0.1:$1 shows a certificate that $3 verifies for
# that address: $2 is explicit (AUTH TLS after the greeting) or implicit. Its output goes
# to $4.
tls_answers() {
    local port=$1 mode=$2 cert=$3 out=$4 starttls=()
    [[ $mode == explicit ]] && starttls=(-starttls ftp)
    timeout 10 "$openssl_bin" s_client -connect "127.0.0.1:$port" "${starttls[@]}" \
        -CAfile "$cert" -verify_ip 127.0.0.1 -verify_return_error </dev/null >"$out" 2>&1
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/tern-servers.XXXXXX")
touch "$dir/.tern-servers"
# mktemp makes it 0700; vsftpd's sessions run as other users and must pass through it.
chmod 755 "$dir"
started=no
trap '[[ $started == yes ]] || stop_dir "$dir"' EXIT

# Makes $dir/tls/$1-cert.pem and $1-key.pem, and sets cert_sha256 to the fingerprint.
make_cert() {
    local cert=$dir/tls/$1-cert.pem key=$dir/tls/$1-key.pem
    local out
    out=$("$openssl_bin" req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 \
        -subj /CN=localhost -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
        -keyout "$key" -out "$cert" 2>&1) || {
        log "openssl could not make a certificate: $out"
        return 1
    }
    cert_sha256=$("$openssl_bin" x509 -noout -fingerprint -sha256 -in "$cert")
    cert_sha256=${cert_sha256#*=}
}

make_certs() {
    local cert_sha256
    mkdir -p "$dir/tls"
    make_cert main
    env_lines+=("TERN_TLS_CERT=$dir/tls/main-cert.pem" "TERN_TLS_KEY=$dir/tls/main-key.pem"
        "TERN_TLS_CERT_SHA256=$cert_sha256")
    make_cert other
    env_lines+=("TERN_TLS_OTHER_CERT=$dir/tls/other-cert.pem"
        "TERN_TLS_OTHER_KEY=$dir/tls/other-key.pem" "TERN_TLS_OTHER_CERT_SHA256=$cert_sha256")
}

# $1: its folder in $dir; $2: the prefix of its variables; $3: the certificate it shows
# at first, or empty for plain FTP; the rest: more arguments for pyftpd_server.py.
start_pyftpd() {
    local name=$1 prefix=$2 cert=$3 root=$dir/$1 pid port host=${pyftpd_host:-127.0.0.1}
    shift 3
    mkdir -p "$root/home" "$root/anon"
    setsid "$python" -u "$here/pyftpd_server.py" --host "$host" --port 0 \
        --port-file "$root/port" \
        --user "$ftp_user" --password "$password" --home "$root/home" \
        --anon-root "$root/anon" --passive-ports "$pyftpd_passive" "$@" \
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
    if [[ -z $port ]] || ! wait_ready "$pid" "$port" "$host" ||
        { [[ -n $cert ]] && ! tls_answers "$port" explicit "$cert" "$root/tls-check.log"; }; then
        log "${name/pyftpd/pyftpdlib} did not start; its log:"
        cat "$root/server.log" "$root/tls-check.log" >&2 2>/dev/null || true
        return 1
    fi
    log "${name/pyftpd/pyftpdlib} ready on $host port $port"
    if [[ -z $cert ]]; then
        env_lines+=("${prefix}_PORT=$port" "TERN_FTP_USER=$ftp_user"
            "TERN_FTP_PASSWORD=$password" "${prefix}_ROOT=$root/home"
            "${prefix}_ANON_ROOT=$root/anon")
    else
        env_lines+=("${prefix}_PORT=$port" "${prefix}_ROOT=$root/home"
            "${prefix}_ANON_ROOT=$root/anon" "${prefix}_LOG=$root/server.log")
    fi
}

start_pyftpd_tls() {
    start_pyftpd pyftpd-tls TERN_PYFTPD_TLS "$dir/tls/main-cert.pem" \
        --tls-cert "$dir/tls/main-cert.pem" --tls-key "$dir/tls/main-key.pem"
    local switch=$dir/pyftpd-tls-other/show-main-cert
    start_pyftpd pyftpd-tls-other TERN_PYFTPD_TLS_OTHER_CERT "$dir/tls/other-cert.pem" \
        --tls-cert "$dir/tls/other-cert.pem" --tls-key "$dir/tls/other-key.pem" \
        --tls-alt-cert "$dir/tls/main-cert.pem" --tls-alt-key "$dir/tls/main-key.pem" \
        --tls-alt-when "$switch"
    env_lines+=("TERN_PYFTPD_TLS_OTHER_CERT_SWITCH=$switch")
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

# $3, if given: explicit or implicit, for FTP over TLS, or ipv6 for a plain vsftpd on
# ::1 (vsftpd listens on one family per instance).
write_vsftpd_conf() {
    local root=$1 port=$2 tls=${3:-} listen
    if [[ $tls == ipv6 ]]; then
        listen=$'listen=NO\nlisten_ipv6=YES\nlisten_address6=::1'
        tls=
    else
        listen=$'listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1'
    fi
    cat >"$root/vsftpd.conf" <<EOF
$listen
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
max_clients=${vsftpd_max_clients:-0}
max_per_ip=${vsftpd_max_per_ip:-0}
local_max_rate=${vsftpd_local_max_rate:-0}
EOF
    if [[ -n $tls ]]; then
        # vsftpd 3.0.3 has no ssl_tlsv1_1/_2/_3 settings (it refuses to start on an
        # unknown one): it offers TLS 1.2 and 1.3 as OpenSSL does. debug_ssl logs each
        # handshake's version and whether the session was reused.
        cat >>"$root/vsftpd.conf" <<EOF
ssl_enable=YES
implicit_ssl=$([[ $tls == implicit ]] && echo YES || echo NO)
rsa_cert_file=$dir/tls/main-cert.pem
rsa_private_key_file=$dir/tls/main-key.pem
require_ssl_reuse=YES
allow_anon_ssl=YES
force_local_logins_ssl=YES
force_local_data_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
debug_ssl=YES
EOF
    fi
    chmod 600 "$root/vsftpd.conf"
}

# $1: its folder in $dir; $2: the prefix of its variables; $3 (optional): explicit or
# implicit, for FTP over TLS.
start_vsftpd() {
    local name=$1 prefix=$2 tls=${3:-} root=$dir/$1 pid port attempt host=127.0.0.1
    [[ $tls == ipv6 ]] && host=::1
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
        port=$(free_port "$host")
        write_vsftpd_conf "$root" "$port" "$tls"
        setsid "$vsftpd_bin" "$root/vsftpd.conf" </dev/null >"$root/server.log" 2>&1 &
        pid=$!
        echo "$pid" >"$root/pid"
        if wait_ready "$pid" "$port" "$host" && { [[ -z $tls || $tls == ipv6 ]] ||
            tls_answers "$port" "$tls" "$dir/tls/main-cert.pem" "$root/tls-check.log"; }; then
            log "$name ready on $host port $port"
            env_lines+=("${prefix}_PORT=$port")
            [[ -n $tls || $prefix != TERN_VSFTPD ]] || env_lines+=("TERN_VSFTPD_USER=$vsftpd_user"
                "TERN_VSFTPD_PASSWORD=$password")
            [[ $tls == ipv6 ]] && tls=
            env_lines+=("${prefix}_ROOT=$root/home" "${prefix}_ANON_ROOT=$root/anon")
            [[ -z $tls ]] || env_lines+=("${prefix}_LOG=$root/vsftpd.log")
            return 0
        fi
        kill -KILL -- "-$pid" 2>/dev/null || true
        log "$name did not start (attempt $attempt); its output:"
        cat "$root/server.log" "$root/tls-check.log" >&2 2>/dev/null || true
    done
    return 1
}

# pure-ftpd and vsftpd both provide ftp-server, so Debian installs one of them only:
# pure-ftpd runs from its package, unpacked into $pureftpd_cache.
fetch_pureftpd() {
    local tmp
    [[ -x $pureftpd_bin ]] && return 0
    mkdir -p "$pureftpd_cache"
    tmp=$(mktemp -d "$pureftpd_cache/.fetch.XXXXXX")
    # Without package lists (a fresh machine, or lists removed) there is nothing to
    # download until apt-get update.
    if ! (cd "$tmp" && apt-get download pure-ftpd) >"$tmp/apt.log" 2>&1 &&
        ! { apt-get update && (cd "$tmp" && apt-get download pure-ftpd); } >>"$tmp/apt.log" 2>&1
    then
        log "apt-get download pure-ftpd failed:"
        cat "$tmp/apt.log" >&2
        rm -rf -- "$tmp"
        return 1
    fi
    dpkg-deb -x "$tmp"/pure-ftpd_*.deb "$tmp/root"
    mv "$tmp"/pure-ftpd_*.deb "$pureftpd_cache/"
    # Another run may have unpacked it meanwhile: then its copy stays.
    mv -T "$tmp/root" "$pureftpd_cache/root" 2>/dev/null || true
    rm -rf -- "$tmp"
    log "pure-ftpd unpacked into $pureftpd_cache/root"
}

# Its libraries come from Debian packages that tools/install_packages.sh installs.
check_pureftpd_libraries() {
    local missing
    missing=$(ldd "$pureftpd_bin" 2>&1 | awk '/not found/ { print $1 }')
    [[ -z $missing ]] && return 0
    log "pure-ftpd lacks libraries (run tools/install_packages.sh): ${missing//$'\n'/ }"
    return 1
}

# pure-ftpd's own user database in $1: one virtual user on $vsftpd_user's files.
make_pureftpd_users() {
    local root=$1 hash
    # crypt(3)'s SHA-512: with pure-pw's own argon2id pure-ftpd takes seconds a login.
    hash=$("$openssl_bin" passwd -6 -stdin <<<"$password")
    # A home ending in "/./" is pure-ftpd's sign to chroot the session there.
    printf '%s:%s:%s:%s::%s/./::::::::::::\n' "$pureftpd_user" "$hash" \
        "$(id -u "$vsftpd_user")" "$(id -g "$vsftpd_user")" "$root/home" >"$root/pureftpd.passwd"
    "$pureftpd_cache/root/usr/bin/pure-pw" mkdb "$root/pureftpd.pdb" -f "$root/pureftpd.passwd"
}

# Runs in a mount namespace of pure-ftpd's own, $1 the directory to show as /dev: its
# "log" is syslog_to_file.py's socket, so that syslog(3) reaches that and nothing else.
# shellcheck disable=SC2016
pureftpd_in_namespace='dev=$1
shift
for node in null zero random urandom; do mount --bind "/dev/$node" "$dev/$node"; done
mount --rbind "$dev" /dev
exec "$@"'

# $1: its folder in $dir; $2: the prefix of its variables; $3 (optional): explicit, for
# FTP over TLS.
start_pureftpd() {
    local name=$1 prefix=$2 tls=${3:-} root=$dir/$1 pid port attempt node tls_args=()
    mkdir -p "$root/home" "$root/dev"
    chown "$vsftpd_user": "$root/home"
    make_pureftpd_users "$root"
    for node in null zero random urandom; do : >"$root/dev/$node"; done
    # --tls=3: TLS for the login and for every data connection.
    [[ -n $tls ]] && tls_args=(-Y 3 -2 "$dir/tls/main-cert.pem,$dir/tls/main-key.pem")
    for attempt in 1 2 3; do
        port=$(free_port)
        # -E: no anonymous login (it would need ~ftp); -A: every session chrooted; -1 -d -d:
        # each log line with the session's pid, every command and reply.
        setsid "$python" "$here/syslog_to_file.py" "$root/dev/log" "$root/pure-ftpd.log" -- \
            unshare --mount -- bash -c "$pureftpd_in_namespace" - "$root/dev" \
            "$pureftpd_bin" -S "127.0.0.1,$port" -l "puredb:$root/pureftpd.pdb" -E -A -H \
            -1 -d -d -c 100 -p "$pureftpd_passive_min:$pureftpd_passive_max" \
            -g "$root/pure-ftpd.pid" -O "clf:$root/transfers.log" "${tls_args[@]}" \
            </dev/null >"$root/server.log" 2>&1 &
        pid=$!
        echo "$pid" >"$root/pid"
        if wait_ready "$pid" "$port" && { [[ -z $tls ]] ||
            tls_answers "$port" "$tls" "$dir/tls/main-cert.pem" "$root/tls-check.log"; }; then
            log "${name/pureftpd/pure-ftpd} ready on 127.0.0.1 port $port"
            env_lines+=("${prefix}_PORT=$port")
            [[ -n $tls ]] || env_lines+=("TERN_PUREFTPD_USER=$pureftpd_user"
                "TERN_PUREFTPD_PASSWORD=$password" "TERN_PUREFTPD_SYSTEM_USER=$vsftpd_user")
            env_lines+=("${prefix}_ROOT=$root/home" "${prefix}_LOG=$root/pure-ftpd.log")
            return 0
        fi
        kill -KILL -- "-$pid" 2>/dev/null || true
        log "${name/pureftpd/pure-ftpd} did not start (attempt $attempt); its output:"
        cat "$root/server.log" "$root/pure-ftpd.log" "$root/tls-check.log" >&2 2>/dev/null || true
    done
    return 1
}

env_lines=("TERN_SERVERS_DIR=$dir")
if ! "$python" -c 'import pyftpdlib' 2>/dev/null; then
    log "$python cannot import pyftpdlib (Debian package python3-pyftpdlib)"
    exit 1
fi
if ! "$python" -c 'import OpenSSL' 2>/dev/null; then
    log "$python cannot import OpenSSL (Debian package python3-openssl)"
    exit 1
fi
if [[ ! -x $openssl_bin ]]; then
    log "$openssl_bin missing (Debian package openssl)"
    exit 1
fi
start_pyftpd pyftpd TERN_PYFTPD ""
pyftpd_host=::1 start_pyftpd pyftpd6 TERN_PYFTPD6 ""
make_certs
start_pyftpd_tls
if [[ $(id -u) -ne 0 ]]; then
    log "not root: vsftpd and pure-ftpd skipped (they must start as root);" \
        "tests that need them will skip"
elif [[ ! -x $vsftpd_bin ]]; then
    log "$vsftpd_bin missing (Debian package vsftpd)"
    exit 1
else
    ensure_vsftpd_users
    start_vsftpd vsftpd TERN_VSFTPD
    start_vsftpd vsftpd-tls TERN_VSFTPD_TLS explicit
    start_vsftpd vsftpd-implicit TERN_VSFTPD_IMPLICIT implicit
    start_vsftpd vsftpd6 TERN_VSFTPD6 ipv6
    vsftpd_max_clients=200 vsftpd_max_per_ip=2 start_vsftpd vsftpd-limited TERN_VSFTPD_LIMITED
    vsftpd_max_clients=200 vsftpd_max_per_ip=1 vsftpd_local_max_rate=300000 \
        start_vsftpd vsftpd-single TERN_VSFTPD_SINGLE
    fetch_pureftpd
    check_pureftpd_libraries
    start_pureftpd pureftpd TERN_PUREFTPD
    start_pureftpd pureftpd-tls TERN_PUREFTPD_TLS explicit
    env_lines+=("TERN_REQUIRE_SERVERS=1")
fi

for line in "${env_lines[@]}"; do
    printf 'export %s\n' "${line%%=*}=$(printf '%q' "${line#*=}")"
done >"$dir/servers.env"
started=yes
cat "$dir/servers.env"
