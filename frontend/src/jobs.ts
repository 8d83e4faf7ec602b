// Owner of what the page knows about background jobs: the latest job of each
// document and the latest folder import, from `list_jobs` at start and the
// back end's pushes after. Others read them through jobOf() and
// folderImport() and hear of changes as "job-changed".
import * as events from "./events";
import { translate, translateWith } from "./i18n";
import { cancelJob as sendCancel, invokeCommand, subscribe } from "./ipc";
import type { JobInfo } from "./generated/records";

const byDocument = new Map<string, JobInfo>();
let latestFolderImport: JobInfo | undefined;
let started = false;

/** The latest job of the document, if it has had one since the page started. */
export function jobOf(documentId: string): JobInfo | undefined {
  return byDocument.get(documentId);
}

export function isRunning(job: JobInfo | undefined): boolean {
  return job !== undefined && (job.state === "queued" || job.state === "running");
}

/** The folder import started last (or still running), if any since the page started. */
export function folderImport(): JobInfo | undefined {
  return latestFolderImport;
}

/** Takes in a job's new state (a push, or a row of the list). */
export function applyJob(job: JobInfo): void {
  if (job.kind === "folder_import") {
    // A running import stays in view until it ends, even when another starts.
    const shown = latestFolderImport;
    if (shown && shown.id !== job.id && isRunning(shown) && !isRunning(job)) return;
    latestFolderImport = job;
  } else {
    byDocument.set(job.document_id, job);
  }
  events.emit("job-changed", { job });
}

/** Listens for pushes and reads the jobs on record; once per page. */
export async function startJobs(): Promise<void> {
  if (started) return;
  started = true;
  subscribe("jobs.progress", applyJob);
  const jobs = await invokeCommand("list_jobs");
  // Newest first from the back end: the oldest are applied first, so each
  // document keeps its latest.
  for (const job of [...jobs].reverse()) {
    if (job.kind === "folder_import") {
      if (!latestFolderImport || job.id === latestFolderImport.id) applyJob(job);
    } else if (!byDocument.has(job.document_id) || job.id === byDocument.get(job.document_id)?.id) {
      applyJob(job);
    }
  }
}

export async function cancelJob(job: JobInfo): Promise<void> {
  await sendCancel(job.id);
}

/** The job's line for the learner: progress while it runs, the outcome after. */
export function jobText(job: JobInfo): string {
  if (job.kind === "passage_index") return indexJobText(job);
  if (job.kind === "passage_embedding") return embeddingJobText(job);
  const page = Math.min(job.done + 1, job.total);
  switch (job.state) {
    case "queued":
    case "running":
      return translateWith(job.resumed ? "desktop.jobOcrResumed" : "desktop.jobOcrProgress", {
        page,
        count: job.total,
      });
    case "failed":
      return translateWith("desktop.jobOcrFailed", { error: job.error });
    case "cancelled":
      return translate("desktop.jobOcrCancelled");
    default:
      return translateWith("desktop.jobOcrDone", { count: job.total });
  }
}

/** A document of an older library being added to the relevance index. */
function indexJobText(job: JobInfo): string {
  switch (job.state) {
    case "queued":
    case "running":
      return translate("desktop.jobIndexProgress");
    case "failed":
      return translateWith("desktop.jobIndexFailed", { error: job.error });
    case "cancelled":
      return translate("desktop.jobIndexCancelled");
    default:
      return translate("desktop.jobIndexDone");
  }
}

/** A document's passages being given vectors for semantic search. */
function embeddingJobText(job: JobInfo): string {
  switch (job.state) {
    case "queued":
    case "running":
      return translateWith("desktop.jobEmbedProgress", { page: job.done, count: job.total });
    case "failed":
      return translateWith("desktop.jobEmbedFailed", { error: job.error });
    case "cancelled":
      return translate("desktop.jobEmbedCancelled");
    default:
      return translate("desktop.jobEmbedDone");
  }
}

/** A folder import's line for the learner: the file it is on, then what it did and every failure. */
export function folderImportText(job: JobInfo): string {
  const summary = job.summary;
  if (job.state === "failed" && !summary) return job.error;
  if (isRunning(job)) {
    return translateWith("desktop.folderImportProgress", {
      page: Math.min(job.done + 1, job.total),
      count: job.total,
      file: summary?.current ?? "",
    });
  }
  const counts = {
    imported: summary?.imported ?? 0,
    skipped: summary?.skipped ?? 0,
    failed: summary?.failed.length ?? 0,
  };
  const head = translateWith(
    job.state === "cancelled" ? "desktop.folderImportCancelled" : "desktop.folderImportDone",
    counts,
  );
  return [head, ...(summary?.failed ?? []).map((failure) => `${failure.file}: ${failure.reason}`)].join("\n");
}
