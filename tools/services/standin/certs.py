"""Keys and certificates of the local services.

The services present a leaf certificate for 127.0.0.1 issued by an issuing
authority, itself issued by a root authority of their own; the server sends
the leaf and the issuing authority.  The client trusts the root explicitly
(ca.pem in the state folder).  The product service's pinned public key is
the key of the leaf in every mode except "expired-ca-other-key", so that the
client's expired-certificate rule can be exercised from both sides.

In the "expired-ca" modes the expired authority is the issuing one, which the
server sends.  In the "expired-root" modes it is the trusted root itself: Qt
leaves expired certificates out of the trust store it hands to OpenSSL, so the
server sends the root with its chain, and a client sees the root reported as
self-signed and untrusted together with its expiry.
"""

import datetime
import hashlib
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

# valid: issuing authority and leaf valid, leaf key = pinned key.
# expired-ca: issuing authority expired, leaf valid, leaf key = pinned key.
# expired-ca-other-key: issuing authority expired, leaf valid, leaf key != pinned key.
# expired-leaf: issuing authority valid, leaf expired, leaf key = pinned key.
# expired-leaf-other-key: the same, leaf key != pinned key.
# expired-root: the trusted root expired (and sent), the rest valid, leaf key = pinned key.
# expired-root-other-key: the same, leaf key != pinned key.
CERT_MODES = ("valid", "expired-ca", "expired-ca-other-key", "expired-leaf",
              "expired-leaf-other-key", "expired-root", "expired-root-other-key")

# 2048 bits: OpenSSL builds with a raised security level refuse 1024-bit
# server keys, so the loopback pinned key is larger than the product's own.
TLS_KEY_BITS = 2048


def _write_private(path, data):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def _write_public(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def private_key_pem(key):
    return key.private_bytes(
        serialization.Encoding.PEM,
        serialization.PrivateFormat.PKCS8,
        serialization.NoEncryption(),
    )


def load_or_make_key(path, bits=TLS_KEY_BITS):
    """Keeps a key across runs so that a client's pinned key stays valid."""
    if os.path.exists(path):
        with open(path, "rb") as f:
            return serialization.load_pem_private_key(f.read(), password=None)
    key = rsa.generate_private_key(public_exponent=65537, key_size=bits)
    _write_private(path, private_key_pem(key))
    return key


def _name(common_name):
    return x509.Name([
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Paperwing test services"),
        x509.NameAttribute(NameOID.COMMON_NAME, common_name),
    ])


def _authority(common_name, key, not_before, not_after, issuer_cert=None, issuer_key=None):
    name = _name(common_name)
    ski = x509.SubjectKeyIdentifier.from_public_key(key.public_key())
    builder = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(issuer_cert.subject if issuer_cert else name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(not_before)
        .not_valid_after(not_after)
        .add_extension(x509.BasicConstraints(ca=True, path_length=None if issuer_cert is None else 0),
                       critical=True)
        .add_extension(
            x509.KeyUsage(
                digital_signature=False, content_commitment=False,
                key_encipherment=False, data_encipherment=False,
                key_agreement=False, key_cert_sign=True, crl_sign=True,
                encipher_only=False, decipher_only=False),
            critical=True)
        .add_extension(ski, critical=False)
    )
    if issuer_cert is not None:
        builder = builder.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
            critical=False)
    return builder.sign(issuer_key or key, hashes.SHA256())


def _leaf(leaf_key, ca_cert, ca_key, not_before, not_after):
    return (
        x509.CertificateBuilder()
        .subject_name(_name("127.0.0.1"))
        .issuer_name(ca_cert.subject)
        .public_key(leaf_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(not_before)
        .not_valid_after(not_after)
        .add_extension(
            x509.SubjectAlternativeName([
                x509.IPAddress(ipaddress.IPv4Address("127.0.0.1")),
                x509.DNSName("localhost"),
            ]),
            critical=False)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(
            x509.KeyUsage(
                digital_signature=True, content_commitment=False,
                key_encipherment=True, data_encipherment=False,
                key_agreement=False, key_cert_sign=False, crl_sign=False,
                encipher_only=False, decipher_only=False),
            critical=True)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
            critical=False)
        .sign(ca_key, hashes.SHA256())
    )


def make_certificates(state_dir, key_dir, mode):
    """Writes the certificate files for one cert mode; returns their paths."""
    if mode not in CERT_MODES:
        raise ValueError("unknown certificate mode %r" % mode)
    os.makedirs(key_dir, mode=0o700, exist_ok=True)
    root_key = load_or_make_key(os.path.join(key_dir, "ca-key.pem"))
    issuing_key = load_or_make_key(os.path.join(key_dir, "issuing-key.pem"))
    pinned_key = load_or_make_key(os.path.join(key_dir, "pinned-key.pem"))

    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    day = datetime.timedelta(days=1)
    if mode.startswith("expired-root"):
        root_from, root_to = now - 400 * day, now - 30 * day
    else:
        root_from, root_to = now - day, now + 365 * day
    root_cert = _authority("Paperwing test services root", root_key, root_from, root_to)
    if mode in ("expired-ca", "expired-ca-other-key"):
        issuing_from, issuing_to = now - 400 * day, now - 30 * day
    else:
        issuing_from, issuing_to = now - day, now + 365 * day
    issuing_cert = _authority("Paperwing test services issuing authority", issuing_key,
                              issuing_from, issuing_to, root_cert, root_key)
    if mode.startswith("expired-leaf"):
        leaf_from, leaf_to = now - 400 * day, now - day
    else:
        leaf_from, leaf_to = now - day, now + 30 * day
    if mode.endswith("-other-key"):
        leaf_key = load_or_make_key(os.path.join(key_dir, "other-key.pem"))
    else:
        leaf_key = pinned_key
    leaf_cert = _leaf(leaf_key, issuing_cert, issuing_key, leaf_from, leaf_to)

    pinned_der = pinned_key.public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    pinned_pem = pinned_key.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)

    paths = {
        "ca_cert": os.path.join(state_dir, "ca.pem"),
        "issuing_cert": os.path.join(state_dir, "issuing-ca.pem"),
        "server_cert": os.path.join(state_dir, "server-cert.pem"),
        "server_key": os.path.join(state_dir, "server-key.pem"),
        "pinned_key_pem": os.path.join(state_dir, "pinned-key.pem"),
        "pinned_key_der": os.path.join(state_dir, "pinned-key.der"),
        "pinned_key_sha256": os.path.join(state_dir, "pinned-key.sha256"),
    }
    _write_public(paths["ca_cert"], root_cert.public_bytes(serialization.Encoding.PEM))
    _write_public(paths["issuing_cert"], issuing_cert.public_bytes(serialization.Encoding.PEM))
    # The chain the server sends: the leaf, then its issuing authority (and an expired
    # root, which the client's trust store no longer holds).
    chain = (leaf_cert.public_bytes(serialization.Encoding.PEM)
             + issuing_cert.public_bytes(serialization.Encoding.PEM))
    if mode.startswith("expired-root"):
        chain += root_cert.public_bytes(serialization.Encoding.PEM)
    _write_public(paths["server_cert"], chain)
    _write_private(paths["server_key"], private_key_pem(leaf_key))
    _write_public(paths["pinned_key_pem"], pinned_pem)
    _write_public(paths["pinned_key_der"], pinned_der)
    _write_public(paths["pinned_key_sha256"],
                  (hashlib.sha256(pinned_der).hexdigest() + "\n").encode("ascii"))
    return paths
