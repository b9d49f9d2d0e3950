"""The web application: the part of astrometry.net's nova JSON API that clients use, the
result files and the page. `make_app(config)` returns a Starlette application; the job table
and the worker pool start with it and stop with it.

Every API call takes its arguments as the form field "request-json" (a JSON text), sent
url-encoded or as the first part of a multipart upload, and answers JSON (content type
text/plain, as nova does). Errors answer {"status": "error", "errormessage": ...} with an
HTTP status: 400 bad request, 401 bad key or session, 404 no such job or file, 413 upload or
image too large, 422 not an image or unusable hints, 503 queue full.
"""

import contextlib
import dataclasses
import hashlib
import hmac
import json
import os
import secrets
import uuid

from starlette.applications import Starlette
from starlette.responses import FileResponse, JSONResponse
from starlette.routing import Route

from . import jobs, nova, results, uploads, workers

STATIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
PAGE_FILES = {"/": ("index.html", "text/html"), "/page.js": ("page.js", "text/javascript"),
              "/page.css": ("page.css", "text/css")}
MAX_JSON_BYTES = 64 * 1024 * 1024  # a source list of a few hundred thousand stars
MAX_SOURCES = 100000
MAX_FILENAME_CHARS = 200


@dataclasses.dataclass
class Config:
    catalogue_dir: str
    data_dir: str
    api_key: str = ""               # empty: any key logs in
    workers: int = 1
    max_upload_bytes: int = 64 * 1024 * 1024
    max_pixels: int = 100_000_000
    max_queue: int = 100


class ApiError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


def _json(payload, status=200):
    return JSONResponse(payload, status_code=status, media_type="text/plain")


def _error(status, message):
    return _json({"status": "error", "errormessage": message}, status)


class Service:
    """What the routes share: the configuration, the job table, the pool and the session key."""

    def __init__(self, config):
        self.config = config
        for sub in ("uploads", "jobs"):
            os.makedirs(os.path.join(config.data_dir, sub), exist_ok=True)
        self._remove_partial_files()
        self.table = jobs.JobTable(os.path.join(config.data_dir, "jobs.sqlite"))
        self.pool = workers.WorkerPool(self.table, config.data_dir, config.catalogue_dir, config.workers)
        self.session_key = self._session_key()

    def _remove_partial_files(self):
        # Uploads and result files cut short by a stop are written as *.tmp: never served.
        for folder, _, names in os.walk(self.config.data_dir):
            for name in names:
                if name.endswith(".tmp"):
                    os.remove(os.path.join(folder, name))

    def _session_key(self):
        # Kept in the data folder, so sessions survive a restart like the jobs do.
        path = os.path.join(self.config.data_dir, "session.key")
        if not os.path.exists(path):
            descriptor = os.open(path + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(descriptor, "w") as stream:
                stream.write(secrets.token_hex(32))
            os.replace(path + ".tmp", path)
        with open(path) as stream:
            return stream.read().strip().encode()

    def new_session(self):
        nonce = secrets.token_hex(16)
        return nonce + hmac.new(self.session_key, nonce.encode(), hashlib.sha256).hexdigest()[:32]

    def check_session(self, session):
        if not isinstance(session, str) or len(session) != 64:
            raise ApiError(401, "no session with key \"%s\"" % str(session)[:80])
        expected = hmac.new(self.session_key, session[:32].encode(), hashlib.sha256).hexdigest()[:32]
        if not hmac.compare_digest(expected, session[32:]):
            raise ApiError(401, "no session with key \"%s\"" % session[:80])

    def check_queue(self):
        if self.table.unfinished_count() >= self.config.max_queue:
            raise ApiError(503, "the queue is full (%d jobs waiting); try again later" % self.config.max_queue)


async def _read_body(request, limit):
    """The request body, refused with 413 as soon as it exceeds `limit` bytes."""
    declared = request.headers.get("content-length")
    if declared is not None and declared.isdigit() and int(declared) > limit:
        raise ApiError(413, "the upload is larger than the %d bytes this server accepts" % limit)
    chunks, size = [], 0
    async for chunk in request.stream():
        size += len(chunk)
        if size > limit:
            raise ApiError(413, "the upload is larger than the %d bytes this server accepts" % limit)
        chunks.append(chunk)
    request._body = b"".join(chunks)  # lets request.form() parse what was read


def _settings(form):
    text = form.get("request-json")
    if text is None:
        raise ApiError(400, "no json")
    if not isinstance(text, str):
        text = text.file.read().decode("utf-8", "replace")
    try:
        settings = json.loads(text)
    except ValueError:
        raise ApiError(400, "the request-json is not JSON") from None
    if not isinstance(settings, dict):
        raise ApiError(400, "the request-json is not a JSON object")
    return settings


def _job_settings(settings):
    """The upload's settings kept with the job, checked now so that bad hints fail the upload."""
    kept = {k: v for k, v in settings.items() if k not in ("session", "x", "y", "apikey")}
    try:
        nova.scale_bounds(kept)
        nova.area_hint(kept)
        nova.downsample(kept)
        nova.check_parity(kept)
    except nova.HintError as error:
        raise ApiError(422, str(error)) from None
    return kept


def _display_name(name):
    # Shown on the page and in /info only; the stored file has a generated name.
    name = str(name or "").replace("\\", "/").rsplit("/", 1)[-1]
    return "".join(ch for ch in name if ch.isprintable())[:MAX_FILENAME_CHARS]


def _store(service, write, suffix):
    """Writes a new input under a generated name; returns that name."""
    name = uuid.uuid4().hex + suffix
    path = results.input_path(service.config.data_dir, name)
    write(path + ".tmp")
    os.replace(path + ".tmp", path)
    return name


def _remove_input(service, name):
    with contextlib.suppress(FileNotFoundError):
        os.remove(results.input_path(service.config.data_dir, name))


async def login(request):
    service = request.app.state.service
    form = await request.form()
    settings = _settings(form)
    key = service.config.api_key
    if key and not hmac.compare_digest(str(settings.get("apikey", "")).encode(), key.encode()):
        raise ApiError(401, "bad apikey")
    return _json({"status": "success", "message": "authenticated user: vesquin", "session": service.new_session()})


def _submitted(service, job_id, digest):
    service.pool.wake()
    return _json({"status": "success", "subid": job_id, "hash": digest.hexdigest()})


async def upload(request):
    service = request.app.state.service
    service.check_queue()  # cheapest refusal first: before the body is read
    await _read_body(request, service.config.max_upload_bytes + 1024 * 1024)
    form = await request.form()
    try:
        settings = _settings(form)
        service.check_session(settings.get("session"))
        part = form.get("file")
        if part is None or isinstance(part, str):
            raise ApiError(400, "no file part in the upload")
        kept = _job_settings(settings)
        digest = hashlib.sha1()  # nova's "hash": the SHA-1 of the uploaded file

        def copy(target):
            part.file.seek(0)
            with open(target, "wb") as out:
                while True:
                    block = part.file.read(1 << 20)
                    if not block:
                        break
                    digest.update(block)
                    out.write(block)
        name = _store(service, copy, ".upload")
    finally:
        await form.close()
    try:
        if os.path.getsize(results.input_path(service.config.data_dir, name)) > service.config.max_upload_bytes:
            raise uploads.UploadError(413, "the file is larger than the %d bytes this server accepts"
                                      % service.config.max_upload_bytes)
        info = uploads.inspect_image(results.input_path(service.config.data_dir, name), service.config.max_pixels)
    except uploads.UploadError as error:
        _remove_input(service, name)
        raise ApiError(error.status, error.message) from None
    job_id = service.table.add(name, info.kind, _display_name(part.filename), kept, info.width, info.height)
    return _submitted(service, job_id, digest)


def _source_list(settings):
    """0-based positions and the image size from nova's x, y (1-based, FITS convention)."""
    x, y = settings.get("x"), settings.get("y")
    if x is None and y is None:
        if settings.get("url"):
            raise ApiError(422, "this server does not fetch images from URLs; upload the file or a source list")
        raise ApiError(400, "url_upload needs x and y (a source list) with image_width and image_height")
    if not isinstance(x, list) or not isinstance(y, list) or len(x) != len(y) or not x:
        raise ApiError(422, "x and y must be lists of the same, non-zero length")
    if len(x) > MAX_SOURCES:
        raise ApiError(413, "more than %d sources" % MAX_SOURCES)
    try:
        xs = [float(v) - 1.0 for v in x]
        ys = [float(v) - 1.0 for v in y]
        width, height = int(settings.get("image_width")), int(settings.get("image_height"))
    except (TypeError, ValueError):
        raise ApiError(422, "x, y must be numbers and image_width, image_height whole numbers") from None
    return {"x": xs, "y": ys, "width": width, "height": height}


async def url_upload(request):
    service = request.app.state.service
    service.check_queue()
    await _read_body(request, MAX_JSON_BYTES)
    form = await request.form()
    settings = _settings(form)
    await form.close()
    service.check_session(settings.get("session"))
    sources = _source_list(settings)
    if not 0 < sources["width"] * sources["height"] <= service.config.max_pixels or min(
            sources["width"], sources["height"]) <= 0:
        raise ApiError(422 if min(sources["width"], sources["height"]) <= 0 else 413,
                       "image_width x image_height must be positive and at most %d pixels"
                       % service.config.max_pixels)
    kept = _job_settings(settings)

    text = json.dumps(sources)

    def write(target):
        with open(target, "w") as out:
            out.write(text)
    name = _store(service, write, ".xylist")
    job_id = service.table.add(name, "xylist", "source list", kept, sources["width"], sources["height"])
    return _submitted(service, job_id, hashlib.sha1(text.encode()))


def _job(request):
    job = request.app.state.service.table.get(request.path_params["id"])
    if job is None:
        raise ApiError(404, "no job %d" % request.path_params["id"])
    return job


NOVA_STATUS = {"queued": "processing", "solving": "solving", "success": "success", "failure": "failure"}


def _when(seconds):
    import datetime
    if seconds is None:
        return "None"
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S.%f")


async def submission(request):
    job = _job(request)
    out = {"user": 1, "processing_started": _when(job["started"]), "processing_finished": _when(job["finished"]),
           "user_images": [job["id"]], "images": [job["id"]], "jobs": [job["id"]],
           "job_calibrations": [[job["id"], job["id"]]] if job["state"] == "success" else []}
    if job["state"] == "failure":
        out["error_message"] = job["error"]
    return _json(out)


async def job_status(request):
    return _json({"status": NOVA_STATUS[_job(request)["state"]]})


def _short_calibration(calibration):
    return {k: calibration[k] for k in ("ra", "dec", "radius", "pixscale", "orientation", "parity")}


async def job_info(request):
    job = _job(request)
    out = {"objects_in_field": [], "machine_tags": [], "tags": [], "status": NOVA_STATUS[job["state"]],
           "original_filename": job["original_filename"],
           "calibration": _short_calibration(job["calibration"]) if job["calibration"] else None}
    if job["state"] == "failure":
        out["error_message"] = job["error"]
    return _json(out)


async def job_calibration(request):
    job = _job(request)
    if job["calibration"] is None:
        return _json({"error": "no calibration" if job["state"] != "failure" else "job failed: %s" % job["error"]})
    return _json(job["calibration"])


def _result_file(kind, media_type):
    async def serve(request):
        job = _job(request)
        if job["state"] != "success":
            raise ApiError(404, "job %d has no result files (%s)" % (job["id"], NOVA_STATUS[job["state"]]))
        path = os.path.join(results.job_folder(request.app.state.service.config.data_dir, job["id"]),
                            results.RESULT_FILES[kind])
        if not os.path.isfile(path):
            raise ApiError(404, "job %d has no %s file" % (job["id"], kind.replace("_", " ")))
        return FileResponse(path, media_type=media_type,
                            filename="job-%d-%s" % (job["id"], results.RESULT_FILES[kind]))
    return serve


async def page_file(request):
    name, media_type = PAGE_FILES[request.url.path]
    return FileResponse(os.path.join(STATIC, name), media_type=media_type)


async def server_limits(request):
    config = request.app.state.service.config
    return _json({"key_required": bool(config.api_key), "max_upload_bytes": config.max_upload_bytes,
                  "max_pixels": config.max_pixels, "workers": config.workers})


async def _api_error(request, error):
    return _error(error.status, error.message)


def _routes():
    api = [("login", login, ["POST"]), ("upload", upload, ["POST"]), ("url_upload", url_upload, ["POST"]),
           ("submissions/{id:int}", submission, ["GET", "POST"]), ("jobs/{id:int}", job_status, ["GET", "POST"]),
           ("jobs/{id:int}/info", job_info, ["GET", "POST"]),
           ("jobs/{id:int}/calibration", job_calibration, ["GET", "POST"]),
           ("server_limits", server_limits, ["GET"])]
    routes = []
    for path, endpoint, methods in api:
        # nova's routes take an optional trailing slash.
        routes.append(Route("/api/" + path, endpoint, methods=methods))
        routes.append(Route("/api/" + path + "/", endpoint, methods=methods))
    for path, kind, media_type in (("wcs_file", "wcs", "application/fits"),
                                   ("new_fits_file", "new_fits", "application/fits"),
                                   ("annotated_display", "annotated", "image/png")):
        routes.append(Route("/%s/{id:int}" % path, _result_file(kind, media_type), methods=["GET"]))
        routes.append(Route("/%s/{id:int}/" % path, _result_file(kind, media_type), methods=["GET"]))
    for path in PAGE_FILES:
        routes.append(Route(path, page_file, methods=["GET"]))
    return routes


def make_app(config):
    service = Service(config)

    @contextlib.asynccontextmanager
    async def lifespan(app):
        service.pool.start()
        yield
        service.pool.stop()

    app = Starlette(routes=_routes(), exception_handlers={ApiError: _api_error}, lifespan=lifespan)
    app.state.service = service
    return app
