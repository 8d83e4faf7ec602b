// An answer as the study panel shows it: the rendered Markdown, then the
// service, the cited passages and any diagnostics. Each citation is also a
// button that leads the reader to the cited passage.
import { diagnosticText, escapeHtml, serviceLabel } from "./format";
import { translate } from "./i18n";
import { renderMarkdown } from "./markdown";
import type { AiAnswer, ChunkCitation } from "./generated/records";

function citationItem(citation: ChunkCitation, index: number): string {
  const label = citation.section_title !== "" ? citation.section_title : citation.document_title;
  return `<li><button type="button" class="citation-link" data-citation-index="${index}" title="${escapeHtml(
    citation.document_title,
  )}">${escapeHtml(label)}</button></li>`;
}

export function renderAnswer(answer: AiAnswer): string {
  const citations = answer.citations ?? [];
  const diagnostics = answer.diagnostics ?? [];
  // A service's answer names its model after the service id ("ollama:llama3.2:latest").
  const values = { model: answer.provider.slice(answer.provider.indexOf(":") + 1) };
  const meta = [
    `<p><strong>${escapeHtml(translate("desktop.provider"))}</strong>: ${escapeHtml(serviceLabel(answer.provider))}</p>`,
    `<p><strong>${escapeHtml(translate("desktop.citations"))}</strong>: ${citations.length}</p>`,
  ];
  if (citations.length > 0) meta.push(`<ol>${citations.map(citationItem).join("")}</ol>`);
  if (diagnostics.length > 0) {
    meta.push(
      `<div class="ai-result-diagnostics">${diagnostics.map((d) => `<p>${escapeHtml(diagnosticText(d, values))}</p>`).join("")}</div>`,
    );
  }
  return `<div class="markdown-content">${renderMarkdown(answer.answer)}</div><div class="ai-result-meta">${meta.join("")}</div>`;
}
