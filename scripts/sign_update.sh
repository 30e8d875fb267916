#!/usr/bin/env bash
# Signs an update description file for a release with the publisher's private key, which is
# kept outside this tree. Writes FILE.sig (RSA PKCS #1 v1.5 over SHA-256), which the explorer
# fetches from the description's address + ".sig" and checks against the key it carries.
#
#   sign_update.sh sign PRIVATE_KEY.pem updater.txt   writes updater.txt.sig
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

case "${1:-}" in
  sign)
    [ $# -eq 3 ] || { echo "usage: sign_update.sh sign PRIVATE_KEY.pem FILE" >&2; exit 2; }
    refuse_key_in_tree "$2"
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
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
