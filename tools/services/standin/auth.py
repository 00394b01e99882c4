"""Checks the device signature of a request as the maker's services do.

The signed text is rebuilt from the request exactly as it arrived:
verb, LF, path and query (the request target, byte for byte), LF, time stamp,
LF, body, LF, token.  The signature is opened with the device's public key
(a raw RSA public operation) and the recovered block must be PKCS#1 v1.5
type 1 padding over the SHA-256 digest of that text: with an empty DigestInfo
prefix for the legacy headers, with the SHA-256 DigestInfo for the normal ones.
"""

import base64
import binascii
import calendar
import hashlib
import hmac
import re
import time

LEGACY_DIGEST_HEADER = "X-QEL-Request-Digest"
LEGACY_TOKEN_HEADER = "X-QEL-Authentication-Token"
NORMAL_SIGNATURE_HEADER = "x-qel-signature"
NORMAL_TOKEN_HEADER = "x-qel-token"
NORMAL_ALG_HEADER = "x-qel-alg"
NORMAL_ALG = "SHA256WithRSA:1.0"

SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")
_TIMESTAMP = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z$")


class AuthResult:
    def __init__(self, ok, reason, token=None, mode=None, credential=None):
        self.ok = ok
        self.reason = reason
        self.token = token
        self.mode = mode
        self.credential = credential

    def as_record(self):
        record = {"ok": self.ok, "reason": self.reason, "mode": self.mode}
        if self.credential is not None:
            record["device"] = self.credential.get("device")
            record["credential"] = "current" if self.credential.get("current") else "superseded"
        return record


def signing_text(verb, target, timestamp, body, token):
    return b"\n".join([
        verb.encode("ascii"),
        target.encode("latin-1"),
        timestamp.encode("latin-1"),
        body,
        token.encode("latin-1"),
    ])


def parse_timestamp(text):
    match = _TIMESTAMP.match(text)
    if not match:
        return None
    year, month, day, hour, minute, second = (int(g) for g in match.groups())
    try:
        return calendar.timegm(time.struct_time((year, month, day, hour, minute, second, 0, 0, 0)))
    except (OverflowError, ValueError):
        return None


def expected_block(modulus_bytes, digest, legacy):
    payload = digest if legacy else SHA256_DIGEST_INFO + digest
    padding = modulus_bytes - 3 - len(payload)
    if padding < 8:
        return None
    return b"\x00\x01" + b"\xff" * padding + b"\x00" + payload


def recover_block(signature, n, e):
    modulus_bytes = (n.bit_length() + 7) // 8
    if len(signature) != modulus_bytes:
        return None, modulus_bytes
    s = int.from_bytes(signature, "big")
    if s >= n:
        return None, modulus_bytes
    return pow(s, e, n).to_bytes(modulus_bytes, "big"), modulus_bytes


def verify_request(headers, verb, target, body, lookup_token, now, max_skew):
    """headers: case-insensitive mapping; lookup_token(token) -> credential dict
    with "n", "e", "device", "current", or None."""
    digest_value = headers.get(LEGACY_DIGEST_HEADER)
    if digest_value is not None:
        legacy = True
        token = headers.get(LEGACY_TOKEN_HEADER)
        mode = "legacy"
    else:
        digest_value = headers.get(NORMAL_SIGNATURE_HEADER)
        if digest_value is None:
            return AuthResult(False, "no signature header")
        legacy = False
        token = headers.get(NORMAL_TOKEN_HEADER)
        mode = "normal"
        if headers.get(NORMAL_ALG_HEADER) != NORMAL_ALG:
            return AuthResult(False, "unsupported signature algorithm", mode=mode)
    if not token:
        return AuthResult(False, "no token header", mode=mode)

    signature_text, sep, timestamp = digest_value.partition(":")
    if not sep or not signature_text:
        return AuthResult(False, "signature header is not signature:timestamp", token, mode)
    stamp = parse_timestamp(timestamp)
    if stamp is None:
        return AuthResult(False, "malformed time stamp", token, mode)
    if abs(now - stamp) > max_skew:
        return AuthResult(False, "time stamp outside the allowed window", token, mode)

    credential = lookup_token(token)
    if credential is None:
        return AuthResult(False, "unknown token", token, mode)

    try:
        signature = base64.b64decode(signature_text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError):
        return AuthResult(False, "signature is not Base64", token, mode, credential)
    block, modulus_bytes = recover_block(signature, credential["n"], credential["e"])
    if block is None:
        return AuthResult(False, "signature has the wrong length", token, mode, credential)
    digest = hashlib.sha256(signing_text(verb, target, timestamp, body, token)).digest()
    wanted = expected_block(modulus_bytes, digest, legacy)
    if wanted is None or not hmac.compare_digest(block, wanted):
        return AuthResult(False, "signature does not match the request", token, mode, credential)
    return AuthResult(True, "verified", token, mode, credential)
