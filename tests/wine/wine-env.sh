# Sourced with one argument, the prefix folder: exports the Wine environment the
# tests rely on, creates the prefix once (under a lock) and makes sure a
# persistent wineserver runs for it, so each later Wine start takes milliseconds.
#
# Everything here is 64-bit (the DLL, the test programs), so Wine starts through
# its 64-bit loader, SMTPQEL_WINE: Debian's `wine` wrapper starts the 32-bit one
# on a machine with wine32, whose cscript then finds no 64-bit class.
export WINEPREFIX=$1
if [ -x /usr/lib/wine/wine64 ]; then
  SMTPQEL_WINE=/usr/lib/wine/wine64
else
  SMTPQEL_WINE=$(command -v wine64 || command -v wine)
fi
export SMTPQEL_WINE WINELOADER=$SMTPQEL_WINE
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.smtpqel-ready" ]; then
    "$SMTPQEL_WINE" wineboot -i >/dev/null 2>&1 </dev/null 9>&- || true
    # Content types the tests expect, as a Windows machine registers them.
    "$SMTPQEL_WINE" reg add 'HKCR\.txt' /v "Content Type" /t REG_SZ /d text/plain /f >/dev/null 2>&1 </dev/null 9>&-
    "$SMTPQEL_WINE" reg add 'HKCR\.pdf' /v "Content Type" /t REG_SZ /d application/pdf /f >/dev/null 2>&1 </dev/null 9>&-
    wineserver -w
    touch "$WINEPREFIX/.smtpqel-ready"
  fi
  # "wineserver -p" exits with 2 when a server already runs for this prefix.
  # A fresh one gets a warm-up start, detached, because the system processes
  # it leaves behind inherit their output streams.
  if wineserver -p >/dev/null 2>&1 </dev/null 9>&-; then
    "$SMTPQEL_WINE" cmd /c exit >/dev/null 2>&1 </dev/null 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
