"""Response objects and the message bodies shared by the services."""

import json
from xml.sax.saxutils import escape

XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'


class Response:
    def __init__(self, status=200, body=b"", content_type=None, headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type
        self.headers = list(headers or [])
        self.stream_path = None  # a file sent in chunks instead of body

    def add_header(self, name, value):
        self.headers.append((name, value))


def compact_json(value):
    return (json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
            + "\n").encode("utf-8")


def json_response(value, status=200):
    return Response(status, compact_json(value), "application/json")


def xml_text(text):
    return escape(text, {'"': "&quot;"})


def xml_response(inner, status=200):
    return Response(status, (XML_DECLARATION + inner).encode("utf-8"), "text/xml")


def xml_element(name, text):
    return "<%s>%s</%s>" % (name, xml_text(text), name)


def vrds_error(code, text, status=200):
    """The registration service's error element, e.g. customer_not_found."""
    return xml_response("<error>%s</error>" % xml_element(code, text), status)


def service_error_xml(code, status):
    """A plain error document that no client reads as an authentication failure."""
    return xml_response("<error>%s</error>" % xml_element("code", code), status)


def success_xml():
    return xml_response("<response><status>SUCCESS</status></response>")


def text_response(status, text):
    return Response(status, text.encode("utf-8"), "text/plain")


# The authentication failures the device client library recognises: the
# registration service's error element with a lone message, and the error
# list of the other device services.

def vrds_auth_failure(reason):
    return xml_response("<error>%s</error>" % xml_element("message", "Authentication failed: " + reason), 500)


def device_auth_failure(reason):
    return xml_response(
        "<Errors><Error>%s%s</Error></Errors>" % (
            xml_element("Code", "DEVICE_MASTER_SERVICE_ERROR"),
            xml_element("Message", "Authentication failed: " + reason)),
        200)


def product_auth_failure(reason):
    return json_response({"Message": "Authentication failed: " + reason}, 403)


def product_error(status_code, message, http_status=400):
    return json_response({"Message": message, "statusCode": status_code}, http_status)
