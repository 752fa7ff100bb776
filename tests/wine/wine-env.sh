# Sourced with one argument, the prefix folder: exports the Wine environment the
# tests rely on, creates the prefix once (under a lock) and makes sure a
# persistent wineserver runs for it, so each later Wine start takes milliseconds.
#
# The test programs and the main DLL are 64-bit, so Wine starts through its
# 64-bit loader, SMTPQEL_WINE, never the `wine` wrapper: Debian's wrapper starts
# the 32-bit one on a machine with wine32, whose cscript then finds no 64-bit
# class. The 32-bit DLL's tests name SMTPQEL_WINE32 and the syswow64 programs.
export WINEPREFIX=$1
if [ -x /usr/lib/wine/wine64 ]; then
  SMTPQEL_WINE=/usr/lib/wine/wine64
else
  SMTPQEL_WINE=$(command -v wine64 || command -v wine)
fi
export SMTPQEL_WINE WINELOADER=$SMTPQEL_WINE
# The 32-bit loader where 32-bit Wine (Debian's wine32) is installed, empty
# where it is not: the 32-bit DLL's tests run through it in the same prefix,
# with the 32-bit programs from C:\windows\syswow64.
SMTPQEL_WINE32=
[ -x /usr/lib/wine/wine ] && SMTPQEL_WINE32=/usr/lib/wine/wine
export SMTPQEL_WINE32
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
