#!/usr/bin/env python3
"""Signs the macOS effect bundle as a bundle: each image's code directory seals Info.plist and
Contents/_CodeSignature/CodeResources, which seals the resource file. Uses PyPI apple-platform-py.

usage: sign_bundle.py BUNDLE.plugin

Without credentials the signature is ad hoc (enough for a host on this machine's own Mac, and
what Gatekeeper asks the user to allow once). With a Developer ID certificate the bundle is signed
with it for notarization (hardened runtime, secure timestamp), and with notary credentials as
well it is submitted to the notary service and the ticket stapled:

  PHOSMIRA_SIGN_P12           Developer ID Application certificate and key (.p12)
  PHOSMIRA_SIGN_P12_PASSWORD  its password
  PHOSMIRA_NOTARY_KEY         App Store Connect API key (unified JSON key file)
"""
import os
import sys

import apple_platform as ap
from apple_platform import notarize

NOTARY_WAIT_SECONDS = 1800


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    bundle = argv[0]
    p12 = os.environ.get("PHOSMIRA_SIGN_P12")
    if not p12:
        ap.sign(bundle)
        print("%s: signed ad hoc" % bundle)
        return
    signer = ap.Signer(p12=ap.P12Key(path=p12, password=os.environ.get("PHOSMIRA_SIGN_P12_PASSWORD", "")))
    ap.sign(bundle, signer=signer, for_notarization=True)
    print("%s: signed with %s" % (bundle, os.path.basename(p12)))
    key = os.environ.get("PHOSMIRA_NOTARY_KEY")
    if not key:
        print("%s: not notarized (PHOSMIRA_NOTARY_KEY is not set)" % bundle)
        return
    result = notarize.submit(bundle, notarize.NotaryCredentials(api_key_path=key),
                             wait_seconds=NOTARY_WAIT_SECONDS)
    print("%s: notarization %s" % (bundle, result.get("response") or result.get("submission_id")))
    notarize.staple(bundle)
    print("%s: ticket stapled" % bundle)


if __name__ == "__main__":
    main(sys.argv[1:])
