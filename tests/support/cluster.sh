#!/usr/bin/env bash
# A three-node MariaDB Galera cluster for the tests labelled "cluster" and the
# cluster benchmark: nodes n1, n2, n3 on 127.0.0.41, .42 and .43 (port 3306),
# in the strict mode a head office runs in (wsrep_mode REQUIRED_PRIMARY_KEY and
# STRICT_REPLICATION), with the test servers' administrator login.
#
#   cluster.sh start DIR        starts it; DIR is the test servers' folder
#                               (testdb.sh start DIR ran first: its login is used);
#                               writes DIR/cluster.env
#   cluster.sh stop DIR         stops it, whatever state it is in
#   cluster.sh kill DIR N       SIGKILL node N
#   cluster.sh restart DIR N    starts node N again on its data (it rejoins the
#                               cluster, by incremental or full state transfer)
#                               and waits until it is synced
#   cluster.sh wait-synced DIR  waits until every running node is synced
#
# The nodes' data lives in a private folder under /tmp (as root the nodes run as
# the "mysql" user, which rsync's state transfer needs, and which the build
# folder does not admit). The first node is installed and started once alone,
# given the login, and stopped; the others start from copies of its data, so
# they join by an incremental transfer of nothing instead of a full copy.
set -euo pipefail

action=${1:?start, stop, kill, restart or wait-synced}
dir=${2:?the test servers\' folder}
dir=$(cd "$dir" && pwd)
env_file="$dir/cluster.env"
nodes=(127.0.0.41 127.0.0.42 127.0.0.43)
gcomm="gcomm://$(IFS=,; echo "${nodes[*]}")"
admin=mostrel_admin

base() { cat "$dir/cluster.dir"; }

userarg=()
[ "$(id -u)" -eq 0 ] && userarg=(--user=mysql)

# Short failure detection: a node killed or paused holds up the others' commits
# until it is declared gone.
provider_options() { # ip
  echo "gmcast.listen_addr=tcp://$1:4567;ist.recv_addr=$1:4568;gcache.size=128M;gmcast.peer_timeout=PT1S;evs.join_retrans_period=PT0.3S;evs.inactive_check_period=PT0.3S;evs.suspect_timeout=PT4S;evs.inactive_timeout=PT8S"
}

launch() { # n [extra options]
  local n=$1; shift
  local ip=${nodes[$((n - 1))]} b
  b="$(base)/n$n"
  mkdir -p "$b/tmp"
  [ "$(id -u)" -eq 0 ] && chown -R mysql: "$b"
  mariadbd --no-defaults --datadir="$b/data" --tmpdir="$b/tmp" --bind-address="$ip" --port=3306 \
    --socket="$b/mariadbd.sock" --pid-file="$b/mariadbd.pid" --log-error="$b/error.log" \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
    --innodb-flush-log-at-trx-commit=2 --innodb-doublewrite=0 --max-connections=200 \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider=/usr/lib/galera/libgalera_smm.so --wsrep-cluster-name=mostrel_test \
    --wsrep-cluster-address="$gcomm" --wsrep-node-address="$ip" --wsrep-node-name="n$n" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="$ip:4444" \
    --wsrep-provider-options="$(provider_options "$ip")" \
    --wsrep-mode=REQUIRED_PRIMARY_KEY,STRICT_REPLICATION --wsrep-log-conflicts=ON \
    "${userarg[@]}" "$@" > /dev/null 2>&1 &
}

client() { # n [mariadb arguments]: as the administrator, over the node's own address
  local n=$1; shift
  mariadb --defaults-file="$dir/cluster-client.cnf" -h "${nodes[$((n - 1))]}" -N "$@"
}

pid_of() { cat "$(base)/n$1/mariadbd.pid" 2>/dev/null || true; }

wait_answering() { # n
  for _ in $(seq 1 600); do
    [ -S "$(base)/n$1/mariadbd.sock" ] && mariadb-admin --no-defaults --socket="$(base)/n$1/mariadbd.sock" -uroot ping > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "cluster node n$1 did not start:" >&2
  tail -n 30 "$(base)/n$1/error.log" >&2 || true
  return 1
}

running() { # how many nodes have a live process (paused ones too)
  local n pid count=0
  for n in 1 2 3; do
    pid=$(pid_of "$n")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && count=$((count + 1))
  done
  echo "$count"
}

# Synced, and a member of a primary cluster of every running node: a node resumed
# after a pause longer than the others waited for it says "Synced" until it sees
# it was dropped, and only then joins again.
wait_synced() { # n
  local state
  for _ in $(seq 1 1800); do
    state=$(client "$1" -e "SHOW STATUS WHERE Variable_name IN ('wsrep_local_state_comment', 'wsrep_cluster_status', 'wsrep_cluster_size')" 2>/dev/null \
            | sort | cut -f2 | tr '\n' ' ')
    [ "$state" = "$(running) Primary Synced " ] && return 0
    sleep 0.1
  done
  echo "cluster node n$1 did not get synced:" >&2
  tail -n 30 "$(base)/n$1/error.log" >&2 || true
  return 1
}

stop_node() { # n
  local pid
  pid=$(pid_of "$1")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -CONT "$pid" 2>/dev/null || true # a test may have left it paused
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$(base)/n$1/mariadbd.pid"
}

stop_cluster() {
  [ -f "$dir/cluster.dir" ] || return 0
  local n
  for n in 3 2 1; do stop_node "$n"; done
  rm -rf "$(base)"
  rm -f "$dir/cluster.dir" "$env_file" "$dir/cluster-client.cnf"
}

case "$action" in
  stop)
    stop_cluster
    exit 0 ;;
  kill)
    n=${3:?node}
    pid=$(pid_of "$n")
    [ -n "$pid" ] && kill -KILL "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    rm -f "$(base)/n$n/mariadbd.pid"
    exit 0 ;;
  restart)
    n=${3:?node}
    stop_node "$n"
    # A node that was killed does not know how far it got: InnoDB's recovery
    # tells, so it takes only the writes it missed from the others (incremental
    # transfer from their write-set cache) instead of a full copy.
    position=()
    if grep -q '^seqno: *-1' "$(base)/n$n/data/grastate.dat" 2>/dev/null; then
      recovered=$(launch "$n" --wsrep-recover --log-error="$(base)/n$n/recover.log"; wait
                  sed -n 's/.*Recovered position: *\([^ ]*\).*/\1/p' "$(base)/n$n/recover.log" | tail -n 1)
      [ -n "$recovered" ] && position=(--wsrep-start-position="$recovered")
    fi
    launch "$n" "${position[@]}"
    wait_answering "$n" && wait_synced "$n"
    exit $? ;;
  wait-synced)
    for n in 1 2 3; do
      pid=$(pid_of "$n")
      if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then wait_synced "$n"; fi
    done
    exit 0 ;;
  start) ;;
  *) echo "usage: $0 start|stop DIR, kill|restart DIR N, or wait-synced DIR" >&2; exit 2 ;;
esac

[ -f "$dir/admin.pw" ] || { echo "the test servers are not running in $dir (testdb.sh start first)" >&2; exit 1; }
stop_cluster
password=$(cat "$dir/admin.pw")
(umask 077; printf '[client]\nuser=%s\npassword="%s"\n' "$admin" "$password" > "$dir/cluster-client.cnf")
b=$(mktemp -d /tmp/mostrel-cluster.XXXXXX)
chmod 755 "$b" # the nodes' user passes through it
echo "$b" > "$dir/cluster.dir"

# The first node alone, once: its login, then a clean stop that records its position.
mkdir -p "$b/n1"
[ "$(id -u)" -eq 0 ] && chown mysql: "$b/n1"
mariadb-install-db --no-defaults --datadir="$b/n1/data" --auth-root-authentication-method=socket \
  --skip-test-db "${userarg[@]}" > "$b/n1/install.log" 2>&1 || { cat "$b/n1/install.log" >&2; exit 1; }
launch 1 --wsrep-new-cluster
wait_answering 1 || { stop_cluster; exit 1; }
mariadb --no-defaults --socket="$b/n1/mariadbd.sock" -uroot <<SQL
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host <> 'localhost');
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED VIA unix_socket;
CREATE USER '$admin'@'127.0.0.0/255.0.0.0' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$admin'@'127.0.0.0/255.0.0.0' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
stop_node 1
for n in 2 3; do
  mkdir -p "$b/n$n/data"
  (cd "$b/n1/data" && tar --exclude=./galera.cache --exclude=./gvwstate.dat -cf - .) | (cd "$b/n$n/data" && tar -xpf -)
done

# The cluster: the first node starts it, the others join one after the other.
launch 1 --wsrep-new-cluster
wait_answering 1 || { stop_cluster; exit 1; }
for n in 2 3; do
  launch "$n"
  { wait_answering "$n" && wait_synced "$n"; } || { stop_cluster; exit 1; }
done

cat > "$env_file" <<ENV
MOSTREL_TEST_CLUSTER_NODES=$(IFS=,; echo "${nodes[*]}")
MOSTREL_TEST_CLUSTER_DIR=$b
ENV
