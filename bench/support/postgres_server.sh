# Sourced by the bench scripts that time PostgreSQL 15 for a ratio:
# start_postgres PREFIX [INITDB OPTION...] starts a server in a temporary
# folder named after PREFIX (run as root; the server runs as "postgres",
# Unix socket only, fsync off), sets $dir to that folder, and stops the
# server and removes the folder when the script exits.
bin=/usr/lib/postgresql/15/bin
start_postgres() {
  local prefix=$1
  shift
  dir=$(mktemp -d "/tmp/$prefix-XXXXXX")
  chown postgres "$dir"
  su postgres -c "$bin/initdb -D $dir/data -A trust $* >/dev/null"
  su postgres -c "$bin/pg_ctl -D $dir/data -w -l $dir/log -o \"-k $dir -c listen_addresses='' -c fsync=off\" start >/dev/null"
  trap 'su postgres -c "$bin/pg_ctl -D $dir/data -m fast stop >/dev/null"; rm -rf "$dir"' EXIT
}
