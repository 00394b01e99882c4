"""HTTPS front of the services: reads each request as it arrived, applies the
injected faults, runs the service and records the exchange."""

import http.server
import socket
import socketserver
import ssl
import threading
import time

from . import auth
from . import messages as m
from . import services

MAX_BODY = 64 * 1024 * 1024
STREAM_CHUNK = 64 * 1024
REPLACING_FAULT_KEYS = ("status", "body", "body_base64", "auth_failure", "drop")


class BodyError(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


class Context:
    """What a request handler needs: the state, the options and the clock rule."""

    def __init__(self, state, base_url, options, log):
        self.state = state
        self.base_url = base_url
        self.options = options
        self.log = log
        self.stopping = threading.Event()

    def authenticate(self, req):
        result = auth.verify_request(req.headers, req.method, req.target, req.body,
                                     self.state.lookup_token, time.time(),
                                     float(self.options["max_skew_s"]))
        req.auth = result
        return result


class RequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "pwg-services/1.0"
    sys_version = ""
    timeout = 120

    def setup(self):
        super().setup()
        # The handshake runs here, on the connection's own thread, so a client
        # that refuses the certificate never holds up the accepting loop.
        self.connection.do_handshake()

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        self.server.ctx.log("%s %s" % (self.address_string(), fmt % args))

    def do_GET(self):
        self._serve()

    def do_POST(self):
        self._serve()

    def do_PUT(self):
        self._serve()

    def do_DELETE(self):
        self._serve()

    def do_HEAD(self):
        self.send_error(405)

    # -- reading -----------------------------------------------------------

    def _read_body(self):
        encoding = (self.headers.get("Transfer-Encoding") or "").lower()
        if encoding == "chunked":
            parts, total = [], 0
            while True:
                line = self.rfile.readline(1024).strip()
                try:
                    size = int(line.split(b";", 1)[0], 16)
                except ValueError:
                    raise BodyError(400, "malformed chunk size")
                if size == 0:
                    while self.rfile.readline(1024).strip():
                        pass
                    return b"".join(parts)
                total += size
                if total > MAX_BODY:
                    raise BodyError(413, "body too large")
                parts.append(self._read_exactly(size))
                self.rfile.readline(16)
        if encoding:
            raise BodyError(501, "unsupported transfer encoding")
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            length = int(length)
        except ValueError:
            raise BodyError(400, "malformed Content-Length")
        if length < 0 or length > MAX_BODY:
            raise BodyError(413, "body too large")
        return self._read_exactly(length)

    def _read_exactly(self, size):
        data = self.rfile.read(size)
        if len(data) != size:
            raise ConnectionError("the client closed the connection inside the body")
        return data

    # -- serving -------------------------------------------------------------

    def _serve(self):
        ctx = self.server.ctx
        started = time.time()
        epoch = ctx.state.records_epoch
        try:
            body = self._read_body()
        except BodyError as error:
            self._send(m.text_response(error.status, str(error)))
            self.close_connection = True
            return
        req = services.Request(self.command, self.path, self.headers, body)
        req.records_epoch = epoch
        service, handler = services.route(req.path)
        fault = ctx.state.take_fault(req.method, req.path)
        record = {"method": req.method, "target": req.target, "path": req.path,
                  "service": service, "body_bytes": len(body),
                  "fault": fault["id"] if fault else None}
        pending = object()
        with ctx.state.lock:
            ctx.state.pending[id(pending)] = {"method": req.method, "path": req.path,
                                               "since": started}
        try:
            if fault and fault.get("delay_ms"):
                if ctx.stopping.wait(fault["delay_ms"] / 1000.0):
                    return
            if fault and fault.get("drop"):
                record["status"] = None
                self.close_connection = True
                self._abort_connection()
                return
            process = True
            if fault:
                process = fault.get("process", not any(k in fault for k in REPLACING_FAULT_KEYS))
            response = None
            if handler is None:
                response = m.text_response(404, "no such service")
            elif process:
                try:
                    response = handler(ctx, req)
                except Exception as error:  # a fault of the stand-in itself
                    ctx.log("internal error on %s: %r" % (req.path, error))
                    response = m.text_response(500, "internal error of the test services")
            if fault:
                response = self._apply_fault(fault, response, service, req)
            record["status"] = response.status
            # Recorded before the answer goes, so a client that has its
            # answer finds the request among the records.
            self._record(record, req, started, epoch)
            self._send(response, fault.get("cut") if fault else None)
        finally:
            with ctx.state.lock:
                ctx.state.pending.pop(id(pending), None)
            if "sequence" not in record:
                self._record(record, req, started, epoch)

    def _record(self, record, req, started, epoch):
        if req.auth is not None:
            record["auth"] = req.auth.as_record()
        if req.notes:
            record["notes"] = req.notes
        record["elapsed_ms"] = int((time.time() - started) * 1000)
        record["sequence"] = self.server.ctx.state.record_request(record, epoch)["sequence"]

    def _apply_fault(self, fault, response, service, req):
        if fault.get("auth_failure"):
            response = services.auth_failure_for(service, "injected")
        if response is None:
            response = services.error_for(service, fault.get("status", 500))
        if "status" in fault:
            response.status = fault["status"]
        if "body" in fault:
            response.body, response.stream_path = fault["body"].encode("utf-8"), None
        if "body_base64" in fault:
            response.body, response.stream_path = services.decode_body_base64(fault["body_base64"]), None
        if "content_type" in fault:
            response.content_type = fault["content_type"] or None
        if fault.get("malformed"):
            body = response.body
            if response.stream_path:
                with open(response.stream_path, "rb") as f:
                    body = f.read()
                response.stream_path = None
            response.body = services.malformed(body, response.content_type)
        for name, value in (fault.get("headers") or {}).items():
            response.add_header(name, value)
        if fault.get("stale"):
            response.add_header("X-QEL-Warn", "stale_credentials")
        return response

    def _send(self, response, cut=None):
        if response.stream_path:
            with open(response.stream_path, "rb") as f:
                f.seek(0, 2)
                total = f.tell()
        else:
            total = len(response.body)
        announced = total
        if cut:
            send = min(cut, max(total - 1, 0)) if cut is not True else total // 2
            if total == 0:
                announced = 16
        else:
            send = total
        self.send_response(response.status)
        if response.content_type:
            self.send_header("Content-Type", response.content_type)
        for name, value in response.headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        if response.stream_path:
            with open(response.stream_path, "rb") as f:
                left = send
                while left > 0:
                    chunk = f.read(min(STREAM_CHUNK, left))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    left -= len(chunk)
        else:
            self.wfile.write(response.body[:send])
        self.wfile.flush()
        if cut:
            self.close_connection = True
            self._abort_connection()

    def _abort_connection(self):
        try:
            self.wfile.flush()
        except OSError:
            pass
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class HTTPSServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, ctx, cert_paths):
        self.ctx = ctx
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert_paths["server_cert"], cert_paths["server_key"])
        # HTTP/1.1 only: a client that offers HTTP/2 falls back to it.
        self.tls.set_alpn_protocols(["http/1.1"])
        super().__init__(("127.0.0.1", port), RequestHandler)

    def get_request(self):
        sock, address = self.socket.accept()
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        # Refused handshakes, clients that time out and go, cut connections:
        # all expected in tests, none worth a traceback.
        import sys
        error = sys.exc_info()[1]
        self.ctx.log("connection from %s ended: %r" % (client_address, error))
