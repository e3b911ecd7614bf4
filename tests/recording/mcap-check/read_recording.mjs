// Reads one recording with the independent MCAP implementation: the streaming reader with its
// CRC checks over every record, then the indexed reader through the summary. Prints one JSON line
// with what it found ({"messages", "topics", "metadata", "summary_messages", "device_info"}),
// then, unless --count is given, every message's payload as one line, in file order.
//   node read_recording.mjs [--count] FILE
// Exits 1 with the reader's complaint on stderr when the file does not read cleanly.
import { McapIndexedReader, McapStreamReader } from "@mcap/core";
import { FileHandleReadable } from "@mcap/nodejs";
import { open } from "node:fs/promises";

const args = process.argv.slice(2);
const countOnly = args[0] === "--count";
const file = countOnly ? args[1] : args[0];
if (!file) {
  console.error("usage: node read_recording.mjs [--count] FILE");
  process.exit(2);
}

const out = [];
const flush = () => {
  if (out.length) process.stdout.write(out.join(""));
  out.length = 0;
};

try {
  const reader = new McapStreamReader({ validateCrcs: true });
  const topics = new Map();  // channel id -> topic
  const perTopic = {};
  const metadata = {};
  let messages = 0;
  let deviceInfo = null;
  const payloads = [];
  const handle = await open(file);
  const buffer = Buffer.alloc(8 << 20);
  for (;;) {
    const { bytesRead } = await handle.read(buffer, 0, buffer.length, null);
    if (bytesRead === 0) break;
    reader.append(buffer.subarray(0, bytesRead));
    for (let r; (r = reader.nextRecord()); ) {
      if (r.type === "Channel") topics.set(r.id, r.topic);
      else if (r.type === "Metadata") {
        metadata[r.name] = (metadata[r.name] ?? 0) + 1;
        if (r.name === "device_info" && !deviceInfo) deviceInfo = Object.fromEntries(r.metadata);
      } else if (r.type === "Message") {
        ++messages;
        const topic = topics.get(r.channelId);
        perTopic[topic] = (perTopic[topic] ?? 0) + 1;
        if (!countOnly) payloads.push(Buffer.from(r.data).toString("utf8") + "\n");
      }
    }
  }
  if (!reader.done()) throw new Error("the file ends before the closing magic");

  const indexed = await McapIndexedReader.Initialize({ readable: new FileHandleReadable(handle) });
  const summaryMessages = Number(indexed.statistics?.messageCount ?? -1);
  await handle.close();

  out.push(JSON.stringify({ messages, topics: perTopic, metadata, summary_messages: summaryMessages,
                            device_info: deviceInfo }) + "\n");
  flush();
  for (const p of payloads) {
    out.push(p);
    if (out.length >= 4096) flush();
  }
  flush();
} catch (e) {
  console.error(`read_recording: ${file}: ${e.message}`);
  process.exit(1);
}
