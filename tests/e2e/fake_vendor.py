"""A stand-in for the vendor's web service, for the real program under test: an HTTP server on
127.0.0.1 (the standard library only) that answers the service's endpoints as the service would for
one known account, and records every request. zv_e2e.Program starts one for each run and hands the
program its address in ZV_SERVICE_URL.

  vendor = FakeVendor()
  vendor.inbox = [{"id": 42, "text": "…", "at": "2026-12-19 10:00"}]
  ...
  vendor.requests_to("/api_login.php")   # [Request(method, path, query, headers, body, form, json)]
  vendor.stop()

Endpoints answered (others get 404, recorded too):
  POST /api_login.php         form email, password, hwid, pc_info: "OK|…|…|token|nickname" for the
                              account, else "ERR|Неверный пароль"; form bcode, verifier, hwid,
                              pc_info (the browser sign-in): the account's reply with "email=…"
                              when the code is one it handed out and sha256(verifier) is the
                              challenge the browser brought with it, else "ERR|…"
  GET  /studio_connect.php    ?port&state&ch: the browser's visit; hands out a code and sends the
                              browser back to http://127.0.0.1:{port}/cb?code=…&state=…
                              ?done=ok|fail: the end of a browser sign-in (kept in `done`)
  POST /api_app_account.php   {"ok": true}
  POST /api_studio_inbox.php  JSON {action: list|read, [ids], token}: the messages in `inbox` / {"ok": true}
                              for the account's token, else {"ok": false}
  POST /api_main_feedback.php JSON: {"success": true}
  POST /api_studio_music.php  JSON: `music_reply` ({"ok": true, "sections": [], "prompts": []} unless set)
"""

import hashlib
import json
import secrets
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ACCOUNT = {"email": "me@mail.ru", "password": "secret1", "token": "tok-5c1e7a9b", "nickname": "Nick"}


class Request:
    """One recorded request; `form` keeps the fields in their order, `json` is the body read as JSON."""

    def __init__(self, method, path, query, headers, body):
        self.method = method
        self.path = path
        self.query = query
        self.headers = headers
        self.body = body
        content_type = headers.get("content-type", "")
        self.form = urllib.parse.parse_qsl(body.decode(errors="replace"), keep_blank_values=True) \
            if content_type.startswith("application/x-www-form-urlencoded") else []
        try:
            self.json = json.loads(body) if content_type.startswith("application/json") else None
        except ValueError:
            self.json = None

    def field(self, name):
        return next((value for key, value in self.form if key == name), None)


class FakeVendor:
    def __init__(self, account=None):
        self.account = dict(account or ACCOUNT)
        self.inbox = []
        self.music_reply = {"ok": True, "sections": [], "prompts": []}
        self.done = []        # "ok" / "fail" of each browser sign-in's end
        self.proven = []      # whether each code exchange proved its challenge
        self._codes = {}      # code -> challenge it was handed out for
        self._lock = threading.Lock()
        self._requests = []
        vendor = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):  # quiet: the test prints its own lines
                pass

            def _handle(self):
                parsed = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, parsed.path, dict(urllib.parse.parse_qsl(parsed.query)),
                                  {k.lower(): v for k, v in self.headers.items()}, body)
                with vendor._lock:
                    vendor._requests.append(request)
                status, headers, reply = vendor._answer(request)
                data = reply.encode() if isinstance(reply, str) else reply
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = _handle
            do_POST = _handle

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        self.base_url = f"http://127.0.0.1:{self._server.server_address[1]}"

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def requests_to(self, path):
        return [r for r in self.requests() if r.path == path]

    # ------------------------------------------------------------------ answers

    def _answer(self, r):
        text = [("Content-Type", "text/plain; charset=utf-8")]
        as_json = [("Content-Type", "application/json")]
        if r.method == "POST" and r.path == "/api_login.php":
            return 200, text, self._sign_in(r)
        if r.method == "GET" and r.path == "/studio_connect.php":
            return self._connect_page(r)
        if r.method == "POST" and r.path == "/api_app_account.php":
            return 200, as_json, json.dumps({"ok": True})
        if r.method == "POST" and r.path == "/api_studio_inbox.php":
            return 200, as_json, json.dumps(self._inbox(r.json or {}))
        if r.method == "POST" and r.path == "/api_main_feedback.php":
            return 200, as_json, json.dumps({"success": r.json is not None})
        if r.method == "POST" and r.path == "/api_studio_music.php":
            return 200, as_json, json.dumps(self.music_reply)
        return 404, text, "not here: " + r.path

    def _account_reply(self):
        a = self.account
        return f"OK|1|studio|{a['token']}|{a['nickname']}"

    def _sign_in(self, r):
        code = r.field("bcode")
        if code is None:
            if r.field("email") == self.account["email"] and r.field("password") == self.account["password"]:
                return self._account_reply()
            return "ERR|Неверный пароль"
        with self._lock:
            challenge = self._codes.pop(code, None)
        proven = challenge is not None and hashlib.sha256((r.field("verifier") or "").encode()).hexdigest() == challenge
        self.proven.append(proven)
        if not proven:
            return "ERR|Код входа не подошёл"
        return self._account_reply() + "|email=" + self.account["email"]

    def _connect_page(self, r):
        if "done" in r.query:
            self.done.append(r.query["done"])
            return 200, [("Content-Type", "text/plain; charset=utf-8")], "done"
        code = secrets.token_hex(8)
        with self._lock:
            self._codes[code] = r.query.get("ch", "")
        back = f"http://127.0.0.1:{int(r.query['port'])}/cb?" + urllib.parse.urlencode(
            {"code": code, "state": r.query.get("state", "")})
        return 302, [("Location", back)], ""

    def _inbox(self, body):
        if body.get("token") != self.account["token"]:
            return {"ok": False}
        if body.get("action") == "list":
            return {"ok": True, "items": self.inbox}
        if body.get("action") == "read":
            return {"ok": True}
        return {"ok": False}
