#!/usr/bin/env bash
# Installs what is needed, builds, starts a private MariaDB whose data stays in
# run/ of the project folder, installs the schema on the first run and opens the
# point of sale. The server stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target vorpellPOS dbsetup lmbooks

run="$project/run"
data="$run/mariadb"
address=127.0.0.31            # the server listens here only, on port 3306
admin=mostrel                 # database administrator, also the first program user
pwfile="$run/admin-password"  # generated on the first run, readable only by you
program_dir="$project/build/src/app"
mkdir -p "$run"
chmod 700 "$run"

userarg=()
[ "$(id -u)" -eq 0 ] && userarg=(--user=root)
sockdir=$(mktemp -d /tmp/mostrel-run.XXXXXX)
socket="$sockdir/mysqld.sock"

stop_server() {
  if [ -f "$run/mariadbd.pid" ]; then
    pid=$(cat "$run/mariadbd.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$run/mariadbd.pid"
  fi
  rm -rf "$sockdir"
}
trap stop_server EXIT
trap "exit 143" TERM INT

first_run=
if [ ! -d "$data/mysql" ]; then
  first_run=1
  mariadb-install-db --no-defaults --datadir="$data" --auth-root-authentication-method=socket \
    --skip-test-db "${userarg[@]}" > "$run/install.log" 2>&1 || { cat "$run/install.log" >&2; exit 1; }
fi

mariadbd --no-defaults --datadir="$data" --bind-address="$address" --port=3306 --socket="$socket" \
  --pid-file="$run/mariadbd.pid" --log-error="$run/mariadb.err" --skip-name-resolve \
  "${userarg[@]}" > /dev/null 2>&1 &
for _ in $(seq 1 600); do
  mariadb-admin --no-defaults --socket="$socket" -uroot ping > /dev/null 2>&1 && break
  sleep 0.1
done
mariadb-admin --no-defaults --socket="$socket" -uroot ping > /dev/null 2>&1 \
  || { echo "The database server did not start; see $run/mariadb.err" >&2; exit 1; }

if [ -n "$first_run" ] || [ ! -f "$pwfile" ]; then
  (umask 077; head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20 > "$pwfile"; echo >> "$pwfile")
  password=$(head -n 1 "$pwfile")
  mariadb --no-defaults --socket="$socket" -uroot <<SQL
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host <> 'localhost');
FLUSH PRIVILEGES;
CREATE OR REPLACE USER '$admin'@'127.0.0.0/255.0.0.0' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$admin'@'127.0.0.0/255.0.0.0' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  rm -f "$program_dir/vorpellPOS.ini"
fi

# The settings file lies beside the program; dbsetup writes it in its current folder.
cd "$program_dir"
if [ ! -f vorpellPOS.ini ]; then
  ./dbsetup --unattended --login "$admin" --ip "$address" < "$pwfile"
  [ -f client.txt ] || printf 'Mostrel Demo Shop\n1 Main Road\nTel 000 000 0000\n' > client.txt
  [ -f footer.txt ] || printf 'Thank you for your support\n' > footer.txt
  # Demo ledger books (Ledmoor's tables) and the link's accounts in them.
  ledger="$run/ledger"
  [ -f "$ledger/Account.DB" ] || "$project/build/src/ledger/tools/lmbooks" create "$ledger"
  cat >> vorpellPOS.ini <<INI
[LMSetup]
LMPath=$ledger
LMCashDebNo=CASH01
LMBankNo=6
LMTaxId=7
LMInputTaxId=8
LMSalesAccountID=1
LMCostofSalesId=2
LMStockControlId=3
LMBatchTypeID=1
LMLayBuyCredAccNo=15
LMLayBuyDebAccNo=12
LMDebCntrlAccID=4
LMCrdCntrlAccID=5
[LayBuySetup]
Enable=-1
Deposit=10
Term=6
INI
  # A few items to ring up: scan (type) 6001 to 6005 at the till.
  mariadb --no-defaults --socket="$socket" -uroot vorpell <<SQL
INSERT INTO stock_db (Description, Barcode, LMStockNo, CostPrice, SalesPrice, SalesPrice2, Qty, AlertQty,
                      NonStockItem, Changed, DateCreated, DateChanged)
VALUES ('White bread 700g', '6001', 'WH1', 9.50, 14.99, NULL, 40, 5, 'False', 'N', CURDATE() + 0, CURDATE() + 0),
       ('Full cream milk 1l', '6002', 'FU2', 11.00, 17.49, NULL, 60, 10, 'False', 'N', CURDATE() + 0, CURDATE() + 0),
       ('Strawberry jam 450g', '6003', 'ST3', 22.00, 34.99, 32.99, 25, 5, 'False', 'N', CURDATE() + 0, CURDATE() + 0),
       ('Coffee beans 250g', '6004', 'CO4', 55.00, 89.99, NULL, 15, 3, 'False', 'N', CURDATE() + 0, CURDATE() + 0),
       ('Gift wrapping', '6005', 'GI5', 2.00, 5.00, NULL, 0, 0, 'True', 'N', CURDATE() + 0, CURDATE() + 0);
SQL
  echo "First run: log in as user \"$admin\" with the password kept in $pwfile"
fi

./vorpellPOS || echo "vorpellPOS ended with exit code $?" >&2
