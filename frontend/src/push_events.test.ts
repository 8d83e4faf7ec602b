import { describe, expect, test } from "vitest";
import { EventDispatcher, LineDecoder } from "./push_events";

const event = (topic: string, n: number) => ({ topic, payload: { n } });

describe("EventDispatcher", () => {
  test("each subscriber hears its topic's events in order, until it unsubscribes", () => {
    const events = new EventDispatcher();
    const heard: string[] = [];
    const stopA = events.subscribe("a", (p) => heard.push(`a1:${(p as { n: number }).n}`));
    events.subscribe("a", (p) => heard.push(`a2:${(p as { n: number }).n}`));
    events.subscribe("b", (p) => heard.push(`b:${(p as { n: number }).n}`));
    events.dispatchBatch(JSON.stringify([event("a", 0), event("b", 1), event("c", 2), event("a", 3)]));
    stopA();
    events.dispatch(event("a", 4));
    expect(heard).toEqual(["a1:0", "a2:0", "b:1", "a1:3", "a2:3", "a2:4"]);
  });

  test("the same function subscribed twice is two subscriptions, each ended on its own", () => {
    const events = new EventDispatcher();
    let count = 0;
    const handler = () => count++;
    const first = events.subscribe("t", handler);
    events.subscribe("t", handler);
    events.dispatch(event("t", 0));
    first();
    events.dispatch(event("t", 1));
    expect(count).toBe(3);
  });

  test("a failing handler costs the others nothing, and a loss is reported", () => {
    const lost: number[] = [];
    const events = new EventDispatcher((count) => lost.push(count));
    const heard: number[] = [];
    const original = console.error;
    console.error = () => {};
    try {
      events.subscribe("t", () => {
        throw new Error("boom");
      });
      events.subscribe("t", (p) => heard.push((p as { n: number }).n));
      events.dispatchBatch(JSON.stringify([{ lost: 3 }, event("t", 7), null, 5, { topic: 1 }]));
    } finally {
      console.error = original;
    }
    expect(lost).toEqual([3]);
    expect(heard).toEqual([7]);
  });
});

describe("LineDecoder", () => {
  test("lines cut anywhere come out whole, heartbeats skipped", () => {
    const text = '{"topic":"t","payload":{"n":0}}\n\n{"topic":"t","payload":{"n":1}}\n{"lost":2}\n';
    for (let cut = 0; cut <= text.length; cut++) {
      const lines = new LineDecoder();
      const values = [...lines.feed(text.slice(0, cut)), ...lines.feed(text.slice(cut))];
      expect(values, `cut at ${cut}`).toEqual([event("t", 0), event("t", 1), { lost: 2 }]);
    }
  });

  test("a line still being sent waits for its end", () => {
    const lines = new LineDecoder();
    expect(lines.feed('{"lost":')).toEqual([]);
    expect(lines.feed("1}")).toEqual([]);
    expect(lines.feed("\n")).toEqual([{ lost: 1 }]);
  });
});
