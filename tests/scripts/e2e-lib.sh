# Shared steps of the script end-to-end runners (sourced): Windows paths, the
# test files, the mail sink's start and stop, and one case run and checked.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sink_pid=

# The Windows form of a Unix path (Wine maps / to drive Z:).
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# The bitness under test, from SMTPQEL_BITS (64 when unset): the loader and
# the system folder whose regsvr32 and cscript serve it, named explicitly
# (never the `wine` wrapper, whose bitness depends on the machine). Call after
# sourcing wine-env.sh; exits 77 ("skipped") for 32 without 32-bit Wine.
use_bitness() {
  if [ "${SMTPQEL_BITS:-64}" = 32 ]; then
    [ -n "$SMTPQEL_WINE32" ] || { echo "skipped: no 32-bit Wine"; exit 77; }
    host_loader=$SMTPQEL_WINE32 host_system='C:\windows\syswow64'
  else
    host_loader=$SMTPQEL_WINE host_system='C:\windows\system32'
  fi
  # The script host as a command (an array, so that timeout can run it).
  cscript_host=("$host_loader" "$host_system\\cscript.exe")
}


# Ends the server of the prefix PATH and removes the prefix (the script suites
# register their DLLs there, which no other test program may see).
remove_prefix() {
  WINEPREFIX=$1 wineserver -k 2>/dev/null || true
  rm -rf "$1" "$1.lock"
}

# Registers the DLL in the current prefix with the regsvr32 of the bitness under test.
register_dll() {
  local rc=0
  "$host_loader" "$host_system\\regsvr32.exe" /s "$(winpath "$1")" </dev/null || rc=$?
  [ "$rc" -eq 0 ] || { echo "FAIL regsvr32 $1: exit $rc"; return 1; }
}

# The attachments every case may use: a CR LF text file with lines that
# quoted-printable must escape or break, and binary data of every byte value.
make_files() {
  mkdir -p "$1"
  /usr/bin/python3 - "$1" <<'PY'
import random, sys
folder = sys.argv[1]
lines = ["Notes for the order.", "Price = 10 EUR", "." , "tab\there", "x" * 150, "ends with a blank "]
open(folder + "/notes.txt", "wb").write("\r\n".join(lines).encode() + b"\r\n")
rng = random.Random(5)
open(folder + "/\u03a9mega-\u65e5\u672c.txt", "wb").write("\u00fcber alles\r\n".encode())
open(folder + "/logo.png", "wb").write(b"\x89PNG\r\n\x1a\n" + bytes(rng.randrange(256) for _ in range(700)))
open(folder + "/data.bin", "wb").write(bytes(range(256)) * 40 + bytes(rng.randrange(256) for _ in range(3001)))
PY
}

# Starts the sink on HOST PORT (0: any free port) keeping mail in FOLDER;
# sets sink_pid and sink_port. Waits at most 10 s for it to listen.
start_sink() {
  local host=$1 port=$2 folder=$3
  rm -f "$folder.port"
  /usr/bin/python3 "$here/mail_sink.py" "$host" "$port" "$folder" "$folder.port" </dev/null &
  sink_pid=$!
  for _ in $(seq 100); do
    [ -s "$folder.port" ] && { sink_port=$(cat "$folder.port"); return 0; }
    kill -0 "$sink_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL the mail sink did not start on $host:$port"
  return 1
}

stop_sink() {
  if [ -n "$sink_pid" ]; then
    kill "$sink_pid" 2>/dev/null || true
    wait "$sink_pid" 2>/dev/null || true
    sink_pid=
  fi
}

# A port on which nothing listens: bound once by the kernel's choice, then freed.
closed_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs SCRIPT (relative to this folder) with ARGS under cscript, at most 150 s,
# showing its output indented; fails unless it exits 0.
run_script() {
  local script=$1 rc=0 output
  shift
  output=$(cd "$here" && timeout 150 "${cscript_host[@]}" //nologo "$script" "$@" </dev/null 2>&1) || rc=$?
  output=$(tr -d '\r' <<<"$output")
  [ -n "$output" ] && sed 's/^/    /' <<<"$output"
  [ "$rc" -eq 0 ] || { echo "FAIL $script: cscript exit $rc"; return 1; }
}

# Runs one case of one script (SCRIPT CASE PORT CASEDIR) and checks what arrived.
run_case() {
  local script=$1 case=$2 port=$3 dir=$4
  run_script "$script" "$case" "$port" "$(winpath "$dir")" || return 1
  /usr/bin/python3 "$here/check_received.py" "$case" "$dir" || return 1
  echo "ok   $script $case"
}
