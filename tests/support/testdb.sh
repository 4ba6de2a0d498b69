#!/usr/bin/env bash
# Private MariaDB servers for the tests.
#
#   testdb.sh start DIR   installs and starts two servers with their data under DIR:
#                         "local" on 127.0.0.21:3306 and "hq" on 127.0.0.22:3306,
#                         each with an administrator login whose random password is
#                         kept in DIR/admin.pw (mode 0600); writes DIR/state.env
#   testdb.sh stop DIR    stops them, whatever state they are in
#
# A test that stops or restarts a server (fault tests) uses one of its own, so the
# tests running beside it keep theirs (the two above must be running):
#   testdb.sh start-server DIR NAME IP     installs and starts server NAME on IP:3306
#                                          with the same administrator login
#   testdb.sh restart-server DIR NAME IP   stops it cleanly and starts it again on its data
#   testdb.sh stop-server DIR NAME         stops it (its data stays)
#
# The servers listen on their loopback address only, resolve no names and have no
# anonymous or password-less logins. Several test runs may not share one DIR.
set -euo pipefail

action=${1:?start or stop}
dir=${2:?data folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
state="$dir/state.env"
servers=("local:127.0.0.21" "hq:127.0.0.22")
admin=mostrel_admin

stop_one() {
  local pidfile=$1 pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -CONT "$pid" 2>/dev/null || true # a fault test may have left it stopped
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

stop_servers() {
  local pidfile
  for pidfile in "$dir"/*/mariadbd.pid; do
    stop_one "$pidfile"
  done
  if [ -f "$dir/sockdir" ]; then
    rm -rf "$(cat "$dir/sockdir")"
    rm -f "$dir/sockdir"
  fi
  rm -f "$state"
}

userarg=()
[ "$(id -u)" -eq 0 ] && userarg=(--user=root)

install_server() { # name
  local base="$dir/$1"
  rm -rf "$base"; mkdir -p "$base"
  mariadb-install-db --no-defaults --datadir="$base/data" --auth-root-authentication-method=socket \
    --skip-test-db "${userarg[@]}" > "$base/install.log" 2>&1 \
    || { cat "$base/install.log" >&2; exit 1; }
}

launch_server() { # name ip
  local base="$dir/$1"
  # A temporary folder of its own: a server starting removes every temporary
  # table file it finds there, also those of the servers running beside it.
  mkdir -p "$base/tmp"
  mariadbd --no-defaults --datadir="$base/data" --tmpdir="$base/tmp" --bind-address="$2" --port=3306 \
    --socket="$sockdir/$1.sock" --pid-file="$base/mariadbd.pid" --log-error="$base/error.log" \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=128M \
    --innodb-flush-log-at-trx-commit=2 --innodb-doublewrite=0 --max-connections=200 \
    "${userarg[@]}" > /dev/null 2>&1 &
}

wait_ready() { # name
  local sock="$sockdir/$1.sock" ready=
  for _ in $(seq 1 600); do
    if [ -f "$dir/$1/mariadbd.pid" ] && mariadb-admin --no-defaults --socket="$sock" -uroot ping > /dev/null 2>&1; then
      ready=1; break
    fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "test server $1 did not start:" >&2
    tail -n 30 "$dir/$1/error.log" >&2 || true
    return 1
  fi
}

add_admin() { # name
  # Remove every login the installer made but the socket-only root, then add ours.
  mariadb --no-defaults --socket="$sockdir/$1.sock" -uroot <<SQL
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host <> 'localhost');
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED VIA unix_socket;
CREATE USER '$admin'@'127.0.0.0/255.0.0.0' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$admin'@'127.0.0.0/255.0.0.0' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
}

case "$action" in
  stop)
    stop_servers
    exit 0 ;;
  start-server|restart-server)
    name=${3:?server name}; ip=${4:?address}
    password=$(cat "$dir/admin.pw"); sockdir=$(cat "$dir/sockdir")
    stop_one "$dir/$name/mariadbd.pid"
    [ "$action" = start-server ] && install_server "$name"
    launch_server "$name" "$ip"
    wait_ready "$name" || exit 1
    [ "$action" = start-server ] && add_admin "$name"
    exit 0 ;;
  stop-server)
    name=${3:?server name}
    stop_one "$dir/$name/mariadbd.pid"
    exit 0 ;;
  start) ;;
  *) echo "usage: $0 start|stop DIR, or start-server|restart-server DIR NAME IP, or stop-server DIR NAME" >&2; exit 2 ;;
esac

stop_servers
chmod 700 "$dir"
password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
(umask 077; printf '%s\n' "$password" > "$dir/admin.pw")

# Unix sockets have a short path limit; they live in a private folder under /tmp.
sockdir=$(mktemp -d /tmp/mostrel-db.XXXXXX)
echo "$sockdir" > "$dir/sockdir"

for entry in "${servers[@]}"; do
  install_server "${entry%%:*}"
  launch_server "${entry%%:*}" "${entry#*:}"
done
for entry in "${servers[@]}"; do
  wait_ready "${entry%%:*}" || { stop_servers; exit 1; }
  add_admin "${entry%%:*}"
done

cat > "$state" <<ENV
MOSTREL_TEST_LOCAL_HOST=127.0.0.21
MOSTREL_TEST_HQ_HOST=127.0.0.22
MOSTREL_TEST_ADMIN_USER=$admin
MOSTREL_TEST_ADMIN_PASSWORD_FILE=$dir/admin.pw
MOSTREL_TEST_LOCAL_SOCKET=$sockdir/local.sock
MOSTREL_TEST_HQ_SOCKET=$sockdir/hq.sock
ENV
