"""The certificate modes and what survives a restart."""

import datetime
import hashlib
import socket
import ssl

import unittest

from cryptography import x509
from cryptography.hazmat.primitives import serialization

from support import Services

# Lets a handshake pass whatever the certificates' dates, so that a test can
# show that a certificate's dates are its only fault.
X509_V_FLAG_NO_CHECK_TIME = 0x200000
X509_V_ERR_CERT_HAS_EXPIRED = 10


def handshake(services, ignore_time=False):
    context = services.tls_context()
    if ignore_time:
        context.verify_flags |= X509_V_FLAG_NO_CHECK_TIME
    with socket.create_connection(("127.0.0.1", services.port), timeout=10) as sock:
        with context.wrap_socket(sock, server_hostname="127.0.0.1") as tls:
            return x509.load_der_x509_certificate(tls.getpeercert(binary_form=True))


def spki(certificate):
    return certificate.public_key().public_bytes(serialization.Encoding.DER,
                                                 serialization.PublicFormat.SubjectPublicKeyInfo)


def not_after(certificate):
    return certificate.not_valid_after.replace(tzinfo=datetime.timezone.utc)


class CertificateModeTest(unittest.TestCase):
    def test_modes(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        cases = [
            # mode, refused as expired, leaf has the pinned key, leaf still valid
            ("valid", False, True, True),
            ("expired-ca", True, True, True),
            ("expired-ca-other-key", True, False, True),
            ("expired-leaf", True, True, False),
            ("expired-leaf-other-key", True, False, False),
            ("expired-root", True, True, True),
            ("expired-root-other-key", True, False, True),
        ]
        for mode, refused, pinned, leaf_valid in cases:
            with self.subTest(mode):
                services = Services("--cert-mode", mode)
                try:
                    if refused:
                        with self.assertRaises(ssl.SSLCertVerificationError) as caught:
                            handshake(services)
                        self.assertEqual(caught.exception.verify_code, X509_V_ERR_CERT_HAS_EXPIRED)
                    leaf = handshake(services, ignore_time=True)  # name, chain and key are sound
                    # The trusted root is valid but in the expired-root modes.
                    with open(services.ca, "rb") as f:
                        root = x509.load_pem_x509_certificate(f.read())
                    self.assertEqual(not_after(root) > now, not mode.startswith("expired-root"))
                    with open(services.info["pinned_key_der"], "rb") as f:
                        pinned_der = f.read()
                    with open(services.info["pinned_key_sha256"]) as f:
                        self.assertEqual(f.read().strip(), hashlib.sha256(pinned_der).hexdigest())
                    with open(services.info["pinned_key_pem"], "rb") as f:
                        self.assertEqual(serialization.load_pem_public_key(f.read()).public_bytes(
                            serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo),
                            pinned_der)
                    self.assertEqual(spki(leaf) == pinned_der, pinned)
                    self.assertEqual(not_after(leaf) > now, leaf_valid)
                    names = leaf.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
                    self.assertIn("127.0.0.1", [str(a) for a in names.get_values_for_type(x509.IPAddress)])
                finally:
                    services.close()


class RestartTest(unittest.TestCase):
    def test_registered_devices_survive_a_restart(self):
        services = Services()
        try:
            device = services.new_device()
            services.stop()
            services.start()
            self.assertEqual(services.product("/GetListOfOwnedDevices", {}, device).status, 200)
        finally:
            services.close()


if __name__ == "__main__":
    unittest.main()
