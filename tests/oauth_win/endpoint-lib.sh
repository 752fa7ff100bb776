# Shared steps of the OAuth runners under Wine (sourced): the test
# certificates, the signing keys, and the HTTPS endpoints started on loopback.
# Needs $folder (this folder), $build and $work; sets server_pid, keys, certs
# and leaves the endpoints' "kind port" lines in $work/ports.
source "$folder/../scripts/e2e-lib.sh"  # winpath
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}

start_endpoints() {
  certs=$build/tls-test-certs
  "$folder/../support/make-test-certs" "$certs" || { echo "FAIL the test certificates"; return 1; }
  keys=$work/keys
  "$folder/make-signing-keys" "$keys" || { echo "FAIL the signing keys"; return 1; }
  /usr/bin/python3 "$folder/https_form_server.py" "$certs" "$keys/rsa.crt" "$work/ports" </dev/null &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/ports" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL the HTTPS test endpoints did not start"
  return 1
}

# The port of one endpoint kind.
endpoint_port() { awk -v k="$1" '$1 == k { print $2 }' "$work/ports"; }
