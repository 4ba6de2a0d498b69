#!/usr/bin/env bash
# Private MariaDB servers for the tests.
#
#   testdb.sh start DIR   installs and starts two servers with their data under DIR:
#                         "local" on 127.0.0.21:3306 and "hq" on 127.0.0.22:3306,
#                         each with an administrator login whose random password is
#                         kept in DIR/admin.pw (mode 0600); writes DIR/state.env
#   testdb.sh stop DIR    stops them, whatever state they are in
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

stop_servers() {
  local pidfile pid
  for pidfile in "$dir"/*/mariadbd.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
  if [ -f "$dir/sockdir" ]; then
    rm -rf "$(cat "$dir/sockdir")"
    rm -f "$dir/sockdir"
  fi
  rm -f "$state"
}

if [ "$action" = stop ]; then
  stop_servers
  exit 0
fi
[ "$action" = start ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

stop_servers
chmod 700 "$dir"
password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
(umask 077; printf '%s\n' "$password" > "$dir/admin.pw")

# Unix sockets have a short path limit; they live in a private folder under /tmp.
sockdir=$(mktemp -d /tmp/mostrel-db.XXXXXX)
echo "$sockdir" > "$dir/sockdir"
userarg=()
[ "$(id -u)" -eq 0 ] && userarg=(--user=root)

for entry in "${servers[@]}"; do
  name=${entry%%:*}; ip=${entry#*:}
  base="$dir/$name"
  rm -rf "$base"; mkdir -p "$base"
  mariadb-install-db --no-defaults --datadir="$base/data" --auth-root-authentication-method=socket \
    --skip-test-db "${userarg[@]}" > "$base/install.log" 2>&1 \
    || { cat "$base/install.log" >&2; exit 1; }
  mariadbd --no-defaults --datadir="$base/data" --bind-address="$ip" --port=3306 \
    --socket="$sockdir/$name.sock" --pid-file="$base/mariadbd.pid" --log-error="$base/error.log" \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=128M \
    --innodb-flush-log-at-trx-commit=2 --innodb-doublewrite=0 --max-connections=200 \
    "${userarg[@]}" > /dev/null 2>&1 &
done

for entry in "${servers[@]}"; do
  name=${entry%%:*}
  sock="$sockdir/$name.sock"
  ready=
  for _ in $(seq 1 600); do
    if mariadb-admin --no-defaults --socket="$sock" -uroot ping > /dev/null 2>&1; then ready=1; break; fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "test server $name did not start:" >&2
    tail -n 30 "$dir/$name/error.log" >&2 || true
    stop_servers
    exit 1
  fi
  # Remove every login the installer made but the socket-only root, then add ours.
  mariadb --no-defaults --socket="$sock" -uroot <<SQL
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host <> 'localhost');
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED VIA unix_socket;
CREATE USER '$admin'@'127.0.0.0/255.0.0.0' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$admin'@'127.0.0.0/255.0.0.0' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
done

cat > "$state" <<ENV
MOSTREL_TEST_LOCAL_HOST=127.0.0.21
MOSTREL_TEST_HQ_HOST=127.0.0.22
MOSTREL_TEST_ADMIN_USER=$admin
MOSTREL_TEST_ADMIN_PASSWORD_FILE=$dir/admin.pw
MOSTREL_TEST_LOCAL_SOCKET=$sockdir/local.sock
MOSTREL_TEST_HQ_SOCKET=$sockdir/hq.sock
ENV
