"""The maker's services: product (JSON), registration, to-do and device-event
(XML and event lines), storage uploads and the update download."""

import base64
import hashlib
import json
import os
import re
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree
import zlib

from . import messages as m
from .state import utc_text

MAX_FILE_SIZE = 52428800
INPUT_FORMATS = {"txt", "doc", "docx", "rtf", "pdf", "png", "jpg", "bmp", "jpeg", "gif",
                 "zbk", "vela", "prc", "gzipps"}
CLIENT_INFO_KEYS = ("appName", "appVersion", "os", "osArchitecture")
PULL_REASONS = {"Customer", "NetworkStartup", "Poll", "Scheduled", "TPH"}
TODO_STATUSES = {"COMPLETED", "FAILED", "UNRECOGNIZED", "DEDUPED", "FAIL_NORETRY"}
_ALNUM = re.compile(r"^[A-Za-z0-9]+$")

# Product-service status codes of this stand-in (every one comes with HTTP 400).
STATUS_BAD_REQUEST = 1
STATUS_UNKNOWN_UPLOAD_TOKEN = 2
STATUS_NOT_UPLOADED = 3
STATUS_CRC_MISMATCH = 4
STATUS_UNKNOWN_DEVICE = 5
STATUS_DEVICE_CANNOT_TAKE = 6
STATUS_FILE_SIZE = 7


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method
        self.target = target
        self.path, _, self.query = target.partition("?")
        self.headers = headers
        self.body = body
        self.auth = None
        self.notes = {}
        # The records' epoch when the request was read (see State.clear_records).
        self.records_epoch = None

    def params(self):
        """Query parameters as (name, value) pairs, percent-decoded; None when malformed."""
        pairs = []
        if not self.query:
            return pairs
        for part in self.query.split("&"):
            if part == "":
                continue
            name, sep, value = part.partition("=")
            if not sep or not name:
                return None
            pairs.append((urllib.parse.unquote(name), urllib.parse.unquote(value)))
        return pairs


class BadRequest(Exception):
    pass


# ---------------------------------------------------------------------------
# helpers

def is_json_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def _no_duplicates(pairs):
    result = {}
    for name, value in pairs:
        if name in result:
            raise ValueError("duplicate member %r" % name)
        result[name] = value
    return result


def _no_constants(name):
    raise ValueError("%s is not JSON" % name)


def parse_json_object(body):
    try:
        value = json.loads(body.decode("utf-8"), object_pairs_hook=_no_duplicates,
                           parse_constant=_no_constants)
    except (UnicodeDecodeError, ValueError) as error:
        raise BadRequest("body is not JSON: %s" % error)
    if not isinstance(value, dict):
        raise BadRequest("body is not a JSON object")
    return value


def parse_xml(body):
    if b"<!DOCTYPE" in body or b"<!ENTITY" in body:
        raise BadRequest("document type declarations are not accepted")
    try:
        return ElementTree.fromstring(body)
    except ElementTree.ParseError as error:
        raise BadRequest("body is not well-formed XML: %s" % error)


def child_text(parent, name, required=True):
    children = parent.findall(name)
    if not children:
        if required:
            raise BadRequest("missing element %s" % name)
        return None
    if len(children) > 1:
        raise BadRequest("element %s given more than once" % name)
    return children[0].text or ""


def is_media_type(value, wanted):
    return value is not None and value.strip() == wanted


# ---------------------------------------------------------------------------
# product service

def product_call(ctx, req, handler):
    if req.method != "POST":
        return m.Response(405, m.compact_json({"Message": "POST only", "statusCode": 1}),
                          "application/json", [("Allow", "POST")])
    auth = ctx.authenticate(req)
    if not auth.ok:
        return m.product_auth_failure(auth.reason)
    if not is_media_type(req.headers.get("Content-Type"), "application/json"):
        return m.product_error(STATUS_BAD_REQUEST, "Content-Type must be application/json", 415)
    if "application/json" not in (req.headers.get("Accept") or ""):
        return m.product_error(STATUS_BAD_REQUEST, "Accept must name application/json", 406)
    try:
        body = parse_json_object(req.body)
        canonical = m.compact_json(body) == req.body
        req.notes["canonical_body"] = canonical
        if not canonical and ctx.options.get("strict_json"):
            raise BadRequest("body is not compact JSON with sorted members and one line feed")
        client_info = body.get("ClientInfo")
        if not isinstance(client_info, dict) or sorted(client_info) != sorted(CLIENT_INFO_KEYS) \
                or not all(isinstance(v, str) for v in client_info.values()):
            raise BadRequest("ClientInfo must hold the four texts %s" % ", ".join(CLIENT_INFO_KEYS))
        req.notes["client_info"] = client_info
        device = ctx.state.device(auth.credential["device"])
        return handler(ctx, req, body, device)
    except BadRequest as error:
        return m.product_error(STATUS_BAD_REQUEST, str(error))


def _expect_members(body, names):
    extra = sorted(set(body) - set(names))
    missing = sorted(set(names) - set(body))
    if missing:
        raise BadRequest("missing members: %s" % ", ".join(missing))
    if extra:
        raise BadRequest("unexpected members: %s" % ", ".join(extra))


def owned_devices(ctx, req, body, device):
    _expect_members(body, ["ClientInfo"])
    account = ctx.state.find_account(device["account"])
    listed = [{"deviceCapabilities": {"PDF_CONTENT_ENABLED": d["pdf"], "WAN_ENABLED": d["wan"],
                                      "WIFI_CAPABLE": d["wifi"]},
               "deviceName": d["name"], "deviceSerialNumber": d["serial"]}
              for d in account["devices"]]
    return m.json_response({"ownedDevices": listed, "statusCode": 0 if listed else 102})


def upload_url(ctx, req, body, device):
    _expect_members(body, ["ClientInfo", "fileSize"])
    size = body["fileSize"]
    if not is_json_int(size):
        raise BadRequest("fileSize must be an integer")
    if not 0 < size <= MAX_FILE_SIZE:
        return m.product_error(STATUS_FILE_SIZE, "fileSize %d is outside 1 to %d" % (size, MAX_FILE_SIZE))
    token, url, expiry = ctx.state.new_upload(device["serial"], size)
    return m.json_response({"expiryTime": expiry, "pwgToken": token, "statusCode": 0,
                            "uploadUrl": url})


def deliver(ctx, req, body, device):
    required = ["ClientInfo", "DocumentMetadata", "archive", "deliveryMechanism",
                "outputFormat", "pwgToken"]
    _expect_members({k: v for k, v in body.items() if k != "targetDevices"}, required)
    metadata = body["DocumentMetadata"]
    if not isinstance(metadata, dict):
        raise BadRequest("DocumentMetadata must be an object")
    _expect_members(metadata, ["author", "crc32", "inputFormat", "title"])
    for name in ("author", "inputFormat", "title"):
        if not isinstance(metadata[name], str):
            raise BadRequest("DocumentMetadata.%s must be a text" % name)
    crc = metadata["crc32"]
    if not is_json_int(crc) or not 0 <= crc <= 0xFFFFFFFF:
        raise BadRequest("DocumentMetadata.crc32 must be an unsigned 32-bit integer")
    for name in ("title", "author"):
        if utf16_length(metadata[name]) > 200:
            raise BadRequest("%s is longer than 200 characters" % name)
    if metadata["inputFormat"].lower() not in INPUT_FORMATS:
        raise BadRequest("input format %r is not accepted" % metadata["inputFormat"])
    if not isinstance(body["archive"], bool):
        raise BadRequest("archive must be a boolean")
    if body["outputFormat"] not in ("PDF", "VELA"):
        raise BadRequest("outputFormat must be PDF or VELA")
    if body["deliveryMechanism"] not in ("WIFI", "WAN"):
        raise BadRequest("deliveryMechanism must be WIFI or WAN")
    token = body["pwgToken"]
    if not isinstance(token, str) or not 1 <= utf16_length(token) <= 200:
        raise BadRequest("pwgToken must be a text of 1 to 200 characters")
    serials = body.get("targetDevices")
    if "targetDevices" in body:
        if not isinstance(serials, list) or not serials or not all(isinstance(s, str) for s in serials):
            raise BadRequest("targetDevices, when given, is a non-empty array of texts")
    else:
        serials = []
    if not serials and not body["archive"]:
        raise BadRequest("no target device and no archive")

    upload = ctx.state.upload_by_token(token)
    if upload is None or ctx.state.device(upload["device"])["account"] != device["account"]:
        return m.product_error(STATUS_UNKNOWN_UPLOAD_TOKEN, "unknown upload token")
    if not upload["received"]:
        return m.product_error(STATUS_NOT_UPLOADED, "the document was not uploaded")
    if upload["crc32"] != crc:
        return m.product_error(STATUS_CRC_MISMATCH, "CRC-32 %d does not match the upload (%d)"
                               % (crc, upload["crc32"]))
    account = ctx.state.find_account(device["account"])
    owned = {d["serial"]: d for d in account["devices"]}
    targets = []
    for serial in serials:
        target = owned.get(serial)
        if target is None:
            return m.product_error(STATUS_UNKNOWN_DEVICE, "device %s is not on the account" % serial)
        if body["outputFormat"] == "PDF" and not target["pdf"]:
            return m.product_error(STATUS_DEVICE_CANNOT_TAKE, "device %s takes no PDF" % serial)
        if body["deliveryMechanism"] == "WIFI" and not target["wifi"]:
            return m.product_error(STATUS_DEVICE_CANNOT_TAKE, "device %s has no Wi-Fi" % serial)
        if body["deliveryMechanism"] == "WAN" and not target["wan"]:
            return m.product_error(STATUS_DEVICE_CANNOT_TAKE, "device %s has no cellular connection" % serial)
        targets.append(target)
    request = {"title": metadata["title"], "author": metadata["author"],
               "inputFormat": metadata["inputFormat"], "outputFormat": body["outputFormat"],
               "deliveryMechanism": body["deliveryMechanism"], "archive": body["archive"],
               "targetDevices": serials, "clientInfo": body["ClientInfo"]}
    entries = ctx.state.record_delivery(upload, device, targets, request, req.records_epoch)
    req.notes["delivery"] = entries[0]["sequence"]
    return m.json_response({"statusCode": 0})


PRODUCT_ROUTES = {
    "/GetListOfOwnedDevices": owned_devices,
    "/GetUploadUrl": upload_url,
    "/Paperwing": deliver,
}


# ---------------------------------------------------------------------------
# registration service

def _registration_success(device, token, key_pem, user_name):
    return m.xml_response(
        "<response>%s%s%s%s<cookies></cookies></response>" % (
            m.xml_element("qel_token", token),
            m.xml_element("device_private_key", key_pem),
            m.xml_element("name", user_name),
            m.xml_element("user_device_name", device["name"])))


def _vrds_signed(ctx, req):
    auth = ctx.authenticate(req)
    if auth.ok:
        return auth, None
    response = m.vrds_auth_failure(auth.reason)
    if auth.reason == "unknown token":
        response.add_header("X-QEL-Error", "invalid_credentials")
    return auth, response


def register(ctx, req, variant):
    if req.method != "POST":
        return m.Response(405, b"", None, [("Allow", "POST")])
    signer = None
    if variant == "registerAssociatedDevice":
        auth, failure = _vrds_signed(ctx, req)
        if failure:
            return failure
        signer = ctx.state.device(auth.credential["device"])
    try:
        if not is_media_type(req.headers.get("Content-Type"), "text/xml"):
            raise BadRequest("Content-Type must be text/xml")
        root = parse_xml(req.body)
        if root.tag != "request":
            raise BadRequest("the document element must be request")
        params = root.findall("parameters")
        if len(params) != 1:
            raise BadRequest("request must hold one parameters element")
        params = params[0]
        device_type = child_text(params, "deviceType")
        serial = child_text(params, "deviceSerialNumber")
        desired = child_text(params, "deviceName", required=False)
        version = child_text(params, "softwareVersion", required=False)
        if not _ALNUM.match(device_type):
            raise BadRequest("deviceType must be letters and digits")
        if not _ALNUM.match(serial) or len(serial) > 51:
            raise BadRequest("deviceSerialNumber must be 1 to 51 letters and digits")
        if desired is not None and not 0 < len(desired.encode("utf-8")) <= 51:
            raise BadRequest("deviceName must be 1 to 51 bytes")
        if variant == "registerDevice":
            email = child_text(params, "email")
            password = child_text(params, "password")
            if params.find("authToken") is not None:
                raise BadRequest("authToken is not taken with an e-mail address")
            account = ctx.state.find_account(email)
            if account is None or account["password"] != password:
                return m.vrds_error("customer_not_found", "The customer was not found.")
        elif variant == "registerDeviceWithToken":
            if params.find("email") is not None or params.find("password") is not None:
                raise BadRequest("an account token excludes e-mail and password")
            account = ctx.state.account_by_auth_token(child_text(params, "authToken"))
            if account is None:
                return m.vrds_error("customer_not_found", "The customer was not found.")
        else:
            account = ctx.state.find_account(signer["account"])
    except BadRequest as error:
        return m.service_error_xml("INVALID_REQUEST: %s" % error, 400)
    req.notes.update({"device_type": device_type, "serial": serial, "software_version": version})
    result, token, key_pem = ctx.state.register_device(account, serial, device_type, desired, version)
    if token is None:
        texts = {"device_already_registered": "The device is already registered.",
                 "duplicate_account_name": "The device name is already in use."}
        return m.vrds_error(result, texts[result])
    return _registration_success(result, token, key_pem, account["name"])


def get_device_credentials(ctx, req):
    if req.method != "GET":
        return m.Response(405, b"", None, [("Allow", "GET")])
    auth, failure = _vrds_signed(ctx, req)
    if failure:
        return failure
    params = req.params()
    if params is None:
        return m.service_error_xml("INVALID_REQUEST: malformed query", 400)
    req.notes["reason"] = dict(params).get("reason")
    device, token, key_pem = ctx.state.refresh_credentials(auth.credential["device"])
    account = ctx.state.find_account(device["account"])
    return _registration_success(device, token, key_pem, account["name"])


def disown(ctx, req):
    if req.method != "GET":
        return m.Response(405, b"", None, [("Allow", "GET")])
    auth, failure = _vrds_signed(ctx, req)
    if failure:
        return failure
    params = req.params()
    values = [v for k, v in (params or []) if k == "contentDeleted"]
    if params is None or len(values) != 1 or values[0] not in ("true", "false"):
        return m.service_error_xml("INVALID_REQUEST: contentDeleted must be true or false", 400)
    ctx.state.deregister_device(auth.credential["device"], values[0] == "true")
    return m.success_xml()


# ---------------------------------------------------------------------------
# to-do service

def _device_signed(ctx, req):
    auth = ctx.authenticate(req)
    if auth.ok:
        return auth, None
    return auth, m.device_auth_failure(auth.reason)


def _flag(value, yes, no):
    """A flag given as a boolean in its protocol text; a text goes out as given."""
    if isinstance(value, bool):
        return yes if value else no
    return str(value)


def _item_xml(item):
    attributes = ""
    for name in ("action", "type", "key", "priority", "sequence", "url"):
        if name in item:
            attributes += ' %s="%s"' % (name, m.xml_text(str(item[name])))
    if "is_incremental" in item:
        attributes += ' is_incremental="%s"' % m.xml_text(_flag(item["is_incremental"], "true", "false"))
    children = ""
    for name in ("value", "title", "description"):
        if name in item:
            children += m.xml_element(name, item[name])
    # The client reads "true" for the multimedia flag and "1" for the others.
    for name, yes, no in (("is_multimedia_enabled", "true", "false"), ("anonymous", "1", "0"),
                          ("full", "1", "0")):
        if name in item:
            children += m.xml_element(name, _flag(item[name], yes, no))
    return "<item%s>%s</item>" % (attributes, children)


def get_items(ctx, req):
    if req.method != "POST":
        return m.Response(405, b"", None, [("Allow", "POST")])
    auth, failure = _device_signed(ctx, req)
    if failure:
        return failure
    try:
        if not is_media_type(req.headers.get("Content-Type"), "text/xml"):
            raise BadRequest("Content-Type must be text/xml")
        root = parse_xml(req.body)
        params = root.findall("parameters") if root.tag == "request" else []
        if len(params) != 1:
            raise BadRequest("request must hold one parameters element")
        lto = child_text(params[0], "device_lto")
        reason = child_text(params[0], "reason")
        if not re.match(r"^-?\d+$", lto) or not -1440 <= int(lto) <= 1440:
            raise BadRequest("device_lto must be minutes from -1440 to 1440")
        if reason not in PULL_REASONS:
            raise BadRequest("unknown pull reason %r" % reason)
        req.notes.update({"device_lto": int(lto), "reason": reason,
                          "software_rev": child_text(params[0], "software_rev", required=False),
                          "patch_rev": child_text(params[0], "patch_rev", required=False)})
    except BadRequest as error:
        return m.service_error_xml("INVALID_REQUEST: %s" % error, 400)
    items = ctx.state.todo_for(auth.credential["device"])
    req.notes["items"] = [i["id"] for i in items]
    return m.xml_response("<response>%s<items>%s</items></response>" % (
        m.xml_element("next_pull_time", utc_text(time.time() + 3600)),
        "".join(_item_xml(i) for i in items)))


def remove_items(ctx, req):
    if req.method != "GET":
        return m.Response(405, b"", None, [("Allow", "GET")])
    auth, failure = _device_signed(ctx, req)
    if failure:
        return failure
    params = req.params()
    if params is None:
        return m.service_error_xml("INVALID_REQUEST: malformed query", 400)
    values = dict(params)
    for name in ("type", "action", "key", "complete_status"):
        if not values.get(name):
            return m.service_error_xml("INVALID_REQUEST: missing %s" % name, 400)
    if values["complete_status"] not in TODO_STATUSES:
        return m.service_error_xml("INVALID_REQUEST: unknown complete_status", 400)
    record = ctx.state.acknowledge(auth.credential["device"], values, req.records_epoch)
    req.notes["ack_item"] = record["item"]
    if record["item"] is None:
        return m.service_error_xml("ITEM_NOT_FOUND", 200)
    return m.success_xml()


# ---------------------------------------------------------------------------
# device-event (metrics) service

_EVENT_LINE = re.compile(
    r"^(\d{6}:\d{6}) ([^:\r\n]+): ([DIWEC]) ([^:\r\n]+):([^:\r\n]+):([^:\r\n]*):$")
_METRICS_HEAD = b"\nFiles: messages.0\n" + b"-" * 18 + b"\nNELB/1.0 1\n\nContent-Length: "
_METRICS_TAIL = b"\nContent-Name: Content\nContent-Encoding: text\n\n"


def parse_metrics_body(body):
    if not body.startswith(_METRICS_HEAD):
        raise BadRequest("the body does not begin with the log header block")
    rest = body[len(_METRICS_HEAD):]
    digits = re.match(rb"^(\d+)", rest)
    if not digits:
        raise BadRequest("Content-Length of the log block is missing")
    length = int(digits.group(1))
    rest = rest[len(digits.group(1)):]
    if not rest.startswith(_METRICS_TAIL):
        raise BadRequest("the log header block is malformed")
    events_text = rest[len(_METRICS_TAIL):]
    if len(events_text) != length:
        raise BadRequest("Content-Length %d does not match the %d bytes of events"
                         % (length, len(events_text)))
    events = []
    if events_text and not events_text.endswith(b"\n"):
        raise BadRequest("the last event line has no line feed")
    for number, raw in enumerate(events_text.split(b"\n")[:-1] if events_text else []):
        line = raw.decode("utf-8", errors="strict") if raw else ""
        match = _EVENT_LINE.match(line)
        if not match:
            raise BadRequest("event line %d is malformed" % (number + 1))
        stamp, domain, level, component, name, data = match.groups()
        pairs = [list(p.split("=", 1)) if "=" in p else [p, ""] for p in data.split(",")] if data else []
        events.append({"time": stamp, "domain": domain, "level": level, "component": component,
                       "name": name, "data": pairs, "line": line})
    return events


def upload_metrics(ctx, req, anonymous):
    if req.method != "POST":
        return m.Response(405, b"", None, [("Allow", "POST")])
    record = {"path": req.path}
    if anonymous:
        tag, kind = req.headers.get("X-Anonymous-Tag"), req.headers.get("X-DeviceType")
        if not tag or not kind:
            return m.text_response(400, "X-Anonymous-Tag and X-DeviceType are required")
        record.update({"device": None, "anonymous_tag": tag, "device_type": kind})
    else:
        auth, failure = _device_signed(ctx, req)
        if failure:
            return failure
        record["device"] = auth.credential["device"]
    if req.headers.get("Content-Type") != "LumoraDeviceLogs-1.0":
        return m.text_response(415, "Content-Type must be LumoraDeviceLogs-1.0")
    params = req.params()
    if params is None:
        return m.text_response(400, "malformed query")
    try:
        record["events"] = parse_metrics_body(req.body)
    except (BadRequest, UnicodeDecodeError) as error:
        return m.text_response(400, str(error))
    record["key"] = dict(params).get("key")
    record["firmware_version"] = req.headers.get("X-DeviceFirmwareVersion")
    saved = ctx.state.record_metrics(record, req.body, req.records_epoch)
    req.notes["metrics"] = saved["sequence"]
    return m.success_xml()


# ---------------------------------------------------------------------------
# storage and update download

def storage_put(ctx, req):
    if req.method != "PUT":
        return m.Response(405, b"", None, [("Allow", "PUT")])
    slot_id = req.path[len("/storage/"):]
    upload = ctx.state.upload_slot(slot_id)
    if upload is None:
        return m.text_response(404, "no such upload address")
    params = req.params() or []
    if dict(params).get("sig") != upload["signature"]:
        return m.text_response(403, "the upload address signature does not match")
    if time.time() > upload["expires"]:
        return m.text_response(403, "the upload address has expired")
    if len(req.body) != upload["size"]:
        return m.text_response(400, "%d bytes received, %d announced" % (len(req.body), upload["size"]))
    crc = zlib.crc32(req.body) & 0xFFFFFFFF
    digest = hashlib.sha256(req.body).hexdigest()
    ctx.state.store_upload(slot_id, req.body, crc, digest)
    return m.Response(200, b"", None, [("ETag", '"%s"' % digest)])


def update_download(ctx, req):
    if req.method != "GET":
        return m.Response(405, b"", None, [("Allow", "GET")])
    name = req.path[len("/updates/"):]
    if name.startswith("redirect/"):
        target = name[len("redirect/"):]
        if target not in ctx.state.installers:
            return m.text_response(404, "no such installer")
        return m.Response(302, b"", None, [("Location", "%s/updates/%s" % (ctx.base_url, target))])
    path = ctx.state.installers.get(name)
    if path is None or not os.path.isfile(path):
        return m.text_response(404, "no such installer")
    response = m.Response(200, b"", "application/octet-stream")
    response.stream_path = path
    return response


# ---------------------------------------------------------------------------
# routing

def route(path):
    """(service name, handler(ctx, req)) for a path, or (None, None)."""
    if path in PRODUCT_ROUTES:
        handler = PRODUCT_ROUTES[path]
        return "product", lambda ctx, req: product_call(ctx, req, handler)
    vrds = {
        "/VrdsProxy/registerDevice": lambda ctx, req: register(ctx, req, "registerDevice"),
        "/VrdsProxy/registerDeviceWithToken": lambda ctx, req: register(ctx, req, "registerDeviceWithToken"),
        "/VrdsProxy/registerAssociatedDevice": lambda ctx, req: register(ctx, req, "registerAssociatedDevice"),
        "/VrdsProxy/getDeviceCredentials": get_device_credentials,
        "/VrdsProxy/disownMerlo": disown,
    }
    if path in vrds:
        return "registration", vrds[path]
    if path == "/MerloTodoListProxy/getItems":
        return "todo", get_items
    if path == "/MerloTodoListProxy/removeItems":
        return "todo", remove_items
    if path == "/DeviceEventProxy/MessageLogServlet":
        return "metrics", lambda ctx, req: upload_metrics(ctx, req, False)
    if path == "/DeviceEventProxy/MUVLogServlet":
        return "metrics", lambda ctx, req: upload_metrics(ctx, req, True)
    if path.startswith("/storage/"):
        return "storage", storage_put
    if path.startswith("/updates/"):
        return "updates", update_download
    return None, None


def auth_failure_for(service, reason):
    if service == "product":
        return m.product_auth_failure(reason)
    if service == "registration":
        return m.vrds_auth_failure(reason)
    if service in ("todo", "metrics"):
        return m.device_auth_failure(reason)
    return m.text_response(403, "Authentication failed: " + reason)


def error_for(service, status):
    if service == "product":
        if status == 403:
            return m.json_response({"Message": "Injected authentication failure"}, 403)
        return m.json_response({"Message": "Injected failure", "statusCode": STATUS_BAD_REQUEST}, status)
    if service in ("registration", "todo", "metrics"):
        return m.service_error_xml("INJECTED_FAILURE", status)
    return m.text_response(status, "Injected failure")


def malformed(body, content_type):
    """The first half of a body, which no JSON or XML reader accepts."""
    if len(body) >= 2:
        return body[: len(body) // 2]
    if content_type == "application/json":
        return b"{"
    if content_type == "text/xml":
        return b"<"
    return b"\x00"


def decode_body_base64(text):
    return base64.b64decode(text.encode("ascii"), validate=True)
