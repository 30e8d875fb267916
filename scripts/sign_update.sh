#!/usr/bin/env bash
# Signs an update description file for a release with the publisher's private key, which is
# kept outside this tree. Writes FILE.sig (RSA PKCS #1 v1.5 over SHA-256), which the explorer
# fetches from the description's address + ".sig" and checks against the key it carries.
# Before signing, the file's [Settings] section gets its "Serial" and "Expires": the explorer
# refuses a description whose serial is below one it (or this computer's installation, or its own
# release) has accepted, and one without an expiry date (YYYYMMDD, UTC) or past it. An old
# signed description can therefore be replayed only until its expiry date: keep that short and
# sign again before it passes, on a schedule, for example every week from cron:
#   0 3 * * 1  cd /srv/updates && sign_update.sh sign ~/keys/tarn-update.pem updater.txt
# (each run gives a new serial and another 14 days, or $TARN_UPDATE_VALID_DAYS days).
#
#   sign_update.sh sign PRIVATE_KEY.pem updater.txt [SERIAL [EXPIRES]]
#                                                     writes Serial (default: the UTC time as
#                                                     YYYYMMDDHHMMSS, so later releases count
#                                                     higher) and Expires (YYYYMMDD, or +DAYS;
#                                                     default +14)
#                                                     into updater.txt, then updater.txt.sig
#   sign_update.sh digest FILE                        prints the SHA-256 digest to put under
#                                                     "StubSHA256" (setup program) or
#                                                     "LocationSHA256" (archive)
#   sign_update.sh public-key PRIVATE_KEY.pem         prints the public modulus (a private
#                                                     mirror's key: HKLM\Software\Policies\
#                                                     TarnDB, value "UpdateKey")
#   sign_update.sh new-key PRIVATE_KEY.pem            makes a new RSA-3072 key (mode 600)
set -euo pipefail
tree="$(cd "$(dirname "$0")/.." && pwd)"

refuse_key_in_tree() {
  local key
  key="$(realpath -m "$1")"
  case "$key" in
    "$tree"/*) echo "sign_update.sh: keep the private key outside the source tree ($1)" >&2; exit 2 ;;
  esac
}

# Replaces any Serial and Expires lines of the [Settings] section by the given ones, written
# right below its header with the file's own line ends.
stamp_freshness() {  # file, serial, expires
  local stamped="$1.stamping"
  awk -v serial="$2" -v expires="$3" '
    { line = $0; cr = ""; if (sub(/\r$/, "", line)) cr = "\r" }
    line ~ /^[ \t]*\[/ { settings = tolower(line) ~ /^[ \t]*\[[ \t]*settings[ \t]*\]/ }
    settings && tolower(line) ~ /^[ \t]*(serial|expires)[ \t]*=/ { next }
    { print line cr }
    settings && !done && line ~ /^[ \t]*\[/ {
      print "Serial=" serial cr
      print "Expires=" expires cr
      done = 1
    }
    END { exit done ? 0 : 1 }
  ' "$1" >"$stamped" || { rm -f "$stamped"; echo "sign_update.sh: $1 has no [Settings] section" >&2; exit 2; }
  mv "$stamped" "$1"
}

case "${1:-}" in
  sign)
    [ $# -ge 3 ] && [ $# -le 5 ] ||
      { echo "usage: sign_update.sh sign PRIVATE_KEY.pem FILE [SERIAL [EXPIRES]]" >&2; exit 2; }
    refuse_key_in_tree "$2"
    serial="${4:-$(date -u +%Y%m%d%H%M%S)}"
    expires="${5:-+${TARN_UPDATE_VALID_DAYS:-14}}"
    [[ "$serial" =~ ^[0-9]{1,18}$ ]] || { echo "sign_update.sh: SERIAL must be a number" >&2; exit 2; }
    if [[ "$expires" =~ ^\+[0-9]{1,4}$ ]]; then
      expires="$(date -u -d "${expires#+} days" +%Y%m%d)"
    fi
    [[ "$expires" =~ ^[0-9]{8}$ ]] || { echo "sign_update.sh: EXPIRES must be YYYYMMDD or +DAYS" >&2; exit 2; }
    stamp_freshness "$3" "$serial" "$expires"
    openssl dgst -sha256 -sign "$2" -out "$3.sig" "$3"
    # Checked at once with the public half, so that a wrong key never reaches a release.
    openssl rsa -in "$2" -pubout 2>/dev/null |
      openssl dgst -sha256 -verify /dev/stdin -signature "$3.sig" "$3" >/dev/null
    echo "$3.sig"
    ;;
  digest)
    [ $# -eq 2 ] || { echo "usage: sign_update.sh digest FILE" >&2; exit 2; }
    sha256sum "$2" | cut -d' ' -f1
    ;;
  public-key)
    [ $# -eq 2 ] || { echo "usage: sign_update.sh public-key PRIVATE_KEY.pem" >&2; exit 2; }
    openssl rsa -in "$2" -noout -modulus | sed 's/^Modulus=//'
    ;;
  new-key)
    [ $# -eq 2 ] || { echo "usage: sign_update.sh new-key PRIVATE_KEY.pem" >&2; exit 2; }
    refuse_key_in_tree "$2"
    [ ! -e "$2" ] || { echo "sign_update.sh: $2 exists" >&2; exit 2; }
    (umask 077; openssl genrsa -out "$2" "${TARN_UPDATE_KEY_BITS:-3072}" 2>/dev/null)
    echo "$2"
    ;;
  *)
    sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
