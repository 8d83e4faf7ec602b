// The server killed with SIGKILL while it recognises a scanned PDF: the
// library it leaves passes SQLite's integrity check, keeps every page that
// was finished, and the next server takes the job up again for the pages
// still missing (and says it resumed), so each page ends recognised once.
//
//   node --test tests/e2e/ocr_restart.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writeScannedPdf } from "./fixtures.mjs";
import { startServe } from "./harness.mjs";

const home = mkdtempSync(join(tmpdir(), "orvane-e2e-restart-"));
// Three pages on two workers: two are read side by side, the third waits.
const scanPath = join(home, "three-pages.pdf");
writeScannedPdf(scanPath, [
  ["Photosynthesis turns light into chemical energy."],
  ["Mitochondria release energy stored in glucose."],
  ["Ribosomes build proteins from amino acids."],
]);
const database = join(home, ".orvane-tutor", "orvane-tutor-local.db");
after(() => rmSync(home, { recursive: true, force: true }));

function client(serve) {
  const post = (path, body) =>
    fetch(`${serve.url}${path}`, {
      method: "POST",
      headers: { "X-Orvane-Token": serve.token, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  return {
    async call(name, args = {}) {
      const envelope = await (await post(`__ipc/${name}`, args)).json();
      if (!envelope.ok) throw new Error(envelope.error);
      return envelope.value;
    },
    answerDialogs: (...answers) => post("__dialogs", { answers }),
  };
}

async function until(what, check, timeout = 240_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resume) => setTimeout(resume, 200));
  }
}

// With the program's own 5-second wait for a lock: a job may be writing.
const sql = (query) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, query], { encoding: "utf8" }).trim();

test("kill -9 mid-recognition leaves a sound library, and the next start resumes the missing pages", { timeout: 600_000 }, async () => {
  const first = await startServe(home);
  const exited = new Promise((resolve) => first.child.on("exit", (code, signal) => resolve(signal)));
  const api = client(first);
  await api.answerDialogs([scanPath]);
  const opened = await api.call("open_local_document");
  const documentId = opened.library_record.id;
  await api.call("parse_local_document", { documentId });

  // Killed once a page is stored and while others are still being read.
  await until("a first page", async () => {
    const [job] = await api.call("list_jobs");
    return job?.state === "running" && job.done >= 1 && job.done < job.total;
  });
  first.child.kill("SIGKILL");
  assert.equal(await exited, "SIGKILL");

  assert.equal(sql("PRAGMA integrity_check"), "ok");
  const kept = Number(sql(`SELECT count(*) FROM local_recognised_pages WHERE document_id = '${documentId}'`));
  assert.ok(kept >= 1 && kept < 3, `pages kept: ${kept}`);

  const second = await startServe(home);
  try {
    const again = client(second);
    const [resumed] = await again.call("list_jobs");
    assert.equal(resumed.resumed, true, JSON.stringify(resumed));
    const done = await until("the resumed job", async () => {
      const [job] = await again.call("list_jobs");
      return job.state === "done" || job.state === "failed" ? job : null;
    });
    assert.equal(done.state, "done", JSON.stringify(done));
    assert.equal(sql(`SELECT group_concat(page) FROM (SELECT page FROM local_recognised_pages WHERE document_id = '${documentId}' ORDER BY page)`), "1,2,3");
    const content = await again.call("get_local_document_content", { documentId });
    assert.deepEqual(
      content.sections.map((s) => s.title),
      ["Page 1", "Page 2", "Page 3"],
    );
    assert.match(content.sections[2].text, /Ribosomes build proteins/);
  } finally {
    second.child.kill();
  }
});
