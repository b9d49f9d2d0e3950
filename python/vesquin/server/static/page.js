// The page's client of the nova API: log in, upload the chosen picture with its hints, poll
// the job, then show the calibration, the links and the annotated picture.
"use strict";

const POLL_MS = 500;
let chosenFile = null;
let session = null;

const $ = (id) => document.getElementById(id);

function setStatus(text, isError) {
  $("status").textContent = text;
  $("status").className = isError ? "error" : "";
}

function choose(file) {
  chosenFile = file;
  $("file-name").textContent = file ? file.name + " (" + file.size + " bytes)" : "";
  $("solve-button").disabled = !file;
}

async function call(path, settings, file) {
  const form = new FormData();
  form.append("request-json", JSON.stringify(settings));
  if (file) form.append("file", file, file.name);
  const response = await fetch(path, { method: "POST", body: form });
  const reply = await response.json().catch(() => ({ errormessage: "HTTP " + response.status }));
  if (!response.ok || reply.status === "error") throw new Error(reply.errormessage || "HTTP " + response.status);
  return reply;
}

function numberField(settings, key, id) {
  const text = $(id).value.trim();
  if (text !== "") settings[key] = Number(text);
}

function hints() {
  const settings = { publicly_visible: "n" };
  numberField(settings, "scale_lower", "scale-lower");
  numberField(settings, "scale_upper", "scale-upper");
  if ("scale_lower" in settings || "scale_upper" in settings) {
    settings.scale_units = $("scale-units").value;
    settings.scale_type = "ul";
  }
  numberField(settings, "center_ra", "center-ra");
  numberField(settings, "center_dec", "center-dec");
  numberField(settings, "radius", "radius");
  numberField(settings, "downsample_factor", "downsample");
  return settings;
}

function sexagesimal(value, hours) {
  const sign = value < 0 ? "-" : (hours ? "" : "+");
  let rest = Math.abs(hours ? value / 15 : value);
  const whole = Math.floor(rest); rest = (rest - whole) * 60;
  const minutes = Math.floor(rest); const seconds = (rest - minutes) * 60;
  const pad = (n, w) => n.toFixed(w).padStart(w ? w + 3 : 2, "0");
  return sign + String(whole).padStart(2, "0") + (hours ? "h" : "°") + pad(minutes, 0) + (hours ? "m" : "′")
    + pad(seconds, hours ? 2 : 1) + (hours ? "s" : "″");
}

function showResult(jobId, cal) {
  $("centre").textContent = "RA " + cal.ra.toFixed(5) + "°, Dec " + cal.dec.toFixed(5) + "° ("
    + sexagesimal(cal.ra, true) + " " + sexagesimal(cal.dec, false) + ")";
  $("scale").textContent = cal.pixscale.toFixed(3) + " arcsec per pixel";
  $("rotation").textContent = "up is " + cal.orientation.toFixed(2) + "° east of north"
    // nova's parity: the sign of det CD (-1: the unmirrored sky in FITS row order).
    + ", parity " + (cal.parity > 0 ? "+1" : "-1");
  $("field").textContent = (cal.width_arcsec / 3600).toFixed(3) + "° × " + (cal.height_arcsec / 3600).toFixed(3)
    + "° (radius " + cal.radius.toFixed(3) + "°)";
  $("wcs-link").href = "/wcs_file/" + jobId;
  $("new-fits-link").href = "/new_fits_file/" + jobId;
  $("annotated").src = "/annotated_display/" + jobId;
  $("result").hidden = false;
}

async function poll(jobId) {
  for (;;) {
    const reply = await (await fetch("/api/jobs/" + jobId)).json();
    if (reply.status === "success") break;
    if (reply.status === "failure") {
      const info = await (await fetch("/api/jobs/" + jobId + "/info")).json();
      throw new Error("not solved: " + (info.error_message || "no solution"));
    }
    setStatus("Job " + jobId + ": " + (reply.status === "solving" ? "solving…" : "waiting for a worker…"));
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
  const cal = await (await fetch("/api/jobs/" + jobId + "/calibration")).json();
  setStatus("Job " + jobId + ": solved.");
  showResult(jobId, cal);
}

async function solve(event) {
  event.preventDefault();
  if (!chosenFile) return;
  $("solve-button").disabled = true;
  $("result").hidden = true;
  try {
    setStatus("Uploading " + chosenFile.name + "…");
    if (!session) session = (await call("/api/login", { apikey: $("api-key").value })).session;
    const settings = hints();
    settings.session = session;
    const reply = await call("/api/upload", settings, chosenFile);
    await poll(reply.subid);
  } catch (error) {
    setStatus(error.message, true);
  } finally {
    $("solve-button").disabled = !chosenFile;
  }
}

function setUp() {
  const zone = $("drop-zone");
  zone.addEventListener("dragover", (e) => { e.preventDefault(); zone.classList.add("over"); });
  zone.addEventListener("dragleave", () => zone.classList.remove("over"));
  zone.addEventListener("drop", (e) => {
    e.preventDefault(); zone.classList.remove("over");
    if (e.dataTransfer.files.length) choose(e.dataTransfer.files[0]);
  });
  $("file-input").addEventListener("change", (e) => choose(e.target.files[0] || null));
  $("upload-form").addEventListener("submit", solve);
  fetch("/api/server_limits").then((r) => r.json()).then((limits) => { $("key-label").hidden = !limits.key_required; });
}

setUp();
