// Reads recordings made by quorsel-record-sample with an independent MCAP implementation
// (the streaming reader with CRC checks, and the indexed reader through the summary and the
// message indexes) and compares every record with what the recording must hold.
import { McapIndexedReader, McapStreamReader } from "@mcap/core";
import { FileHandleReadable } from "@mcap/nodejs";
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { open } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const tool = process.argv[2];
const frameCount = 6000;
const dir = mkdtempSync(path.join(tmpdir(), "quorsel-mcap-"));
let checks = 0;
const check = (cond, what) => {
  assert.ok(cond, what);
  ++checks;
};

function streamRecords(file) {
  const reader = new McapStreamReader({ validateCrcs: true });
  reader.append(readFileSync(file));
  const records = [];
  for (let r; (r = reader.nextRecord()); ) records.push(r);
  check(reader.done(), `${file}: the stream reader reached a valid end`);
  return records;
}

const expectedDeviceInfo = new Map([
  ["bootloader_version", "0.9"],
  ["build_time", "2024-01-02 03:04:05"],
  ["connection_type", "Serial"],
  ["firmware_version", "1.2.3"],
  ["location", "/dev/ttyUSB0"],
  ["product_name", "KR-IMU-100"],
  ["serial_number", "SN123456"],
]);

function checkHeaderAndMetadata(records, file) {
  check(records[0].type === "Header", `${file}: starts with a Header`);
  assert.equal(records[0].profile, "tavrel.decoded");
  assert.equal(records[0].library, "libmcap 2.1.3");
  check(records[1].type === "Metadata" && records[1].name === "device_info",
        `${file}: device_info follows the header`);
  assert.deepEqual(records[1].metadata, expectedDeviceInfo);
  check(!records.some((r) => r.type === "Schema"), `${file}: no schemas`);
  const dataEnd = records.find((r) => r.type === "DataEnd");
  assert.equal(dataEnd.dataSectionCrc, 0);
}

function topicOf(frame) {
  return [frame.session_id, ...(frame.node_id ? [frame.node_id] : []), frame.type].join("/");
}

try {
  execFileSync(tool, [dir, String(frameCount)], { stdio: "inherit" });

  // --- an empty recording ---
  {
    const file = path.join(dir, "empty.mcap");
    const records = streamRecords(file);
    checkHeaderAndMetadata(records, file);
    const stats = records.find((r) => r.type === "Statistics");
    assert.equal(stats.messageCount, 0n);
    assert.equal(stats.channelCount, 0);
    assert.equal(stats.metadataCount, 1);
    const handle = await open(file);
    const indexed = await McapIndexedReader.Initialize({ readable: new FileHandleReadable(handle) });
    assert.equal(indexed.metadataIndexes.length, 1);
    await handle.close();
  }

  // --- the sample ---
  const file = path.join(dir, "sample.mcap");
  const frames = readFileSync(path.join(dir, "frames.jsonl"), "utf8").trim().split("\n")
    .map((l) => JSON.parse(l));
  assert.equal(frames.length, frameCount);
  const records = streamRecords(file);
  checkHeaderAndMetadata(records, file);

  const channels = new Map();
  const messages = [];
  const dataEnd = records.findIndex((r) => r.type === "DataEnd");
  for (const r of records.slice(0, dataEnd)) {
    if (r.type === "Channel") {
      check(!channels.has(r.id), `channel ${r.id} declared once in the data section`);
      channels.set(r.id, r);
    } else if (r.type === "Message") {
      check(channels.has(r.channelId), "a channel precedes its first message");
      messages.push(r);
    }
  }
  // Ids in order of the topics' first appearance, from 1.
  const topics = [...new Set(frames.map(topicOf))];
  assert.deepEqual([...channels.values()].map((c) => c.topic), topics);
  assert.deepEqual([...channels.keys()], topics.map((_, i) => i + 1));

  const anchors = new Map();
  assert.equal(messages.length, frameCount);
  messages.forEach((m, i) => {
    const f = frames[i];
    const ch = channels.get(m.channelId);
    assert.equal(ch.topic, topicOf(f));
    assert.equal(ch.messageEncoding, "json");
    assert.equal(ch.schemaId, 0);
    assert.deepEqual(ch.metadata, new Map([["node_id", f.node_id ?? ""],
                                           ["session_id", f.session_id], ["type", f.type]]));
    assert.equal(m.sequence, i + 1);
    const receive = BigInt(f.timestamp_us) * 1000n;
    assert.equal(m.logTime, receive);
    const col = (name) => f.data[f.header.indexOf(name)];
    let publish = receive;
    if (f.header.includes("utc")) {
      publish = BigInt(Math.round(col("utc") * 2)) * 500000000n;
    } else if (f.header.includes("sys_time")) {
      const key = `${f.session_id}:${f.node_id ?? ""}`;
      const s = BigInt(col("sys_time")) * 1000000n;
      if (!anchors.has(key)) anchors.set(key, receive - s > 0n ? receive - s : 0n);
      publish = s + anchors.get(key);
    }
    assert.equal(m.publishTime, publish, `publish time of message ${i + 1}`);
    const text = new TextDecoder().decode(m.data);
    check(!/\s/.test(text.replace(/"[^"]*"/g, "")), "compact JSON");
    const keys = Object.keys(JSON.parse(text));
    assert.deepEqual(keys, [...keys].sort(), "keys in lexicographic order");
    assert.deepEqual(JSON.parse(text), f);
  });

  const summaryChannels = records.slice(dataEnd).filter((r) => r.type === "Channel");
  assert.deepEqual(summaryChannels.map((c) => c.topic), topics);
  const stats = records.find((r) => r.type === "Statistics");
  assert.equal(stats.messageCount, BigInt(frameCount));
  assert.equal(stats.channelCount, topics.length);
  check(stats.chunkCount >= 2, "the sample spans several chunks");
  assert.equal(stats.messageStartTime, messages[0].logTime);
  assert.equal(stats.messageEndTime, messages[messages.length - 1].logTime);
  assert.equal(records.filter((r) => r.type === "ChunkIndex").length, stats.chunkCount);
  const groups = records.filter((r) => r.type === "SummaryOffset").map((r) => r.groupOpcode);
  assert.deepEqual(groups, [0x04, 0x0b, 0x08, 0x0d]);

  // The indexed reader goes through the summary, chunk indexes and message indexes.
  const handle = await open(file);
  const indexed = await McapIndexedReader.Initialize({ readable: new FileHandleReadable(handle) });
  assert.equal(indexed.statistics.messageCount, BigInt(frameCount));
  assert.equal(indexed.chunkIndexes.length, stats.chunkCount);
  const metadata = [];
  for await (const md of indexed.readMetadata({ name: "device_info" })) metadata.push(md);
  assert.equal(metadata.length, 1);
  assert.deepEqual(metadata[0].metadata, expectedDeviceInfo);
  const bySeq = new Map();
  for await (const m of indexed.readMessages({ validateCrcs: true })) bySeq.set(m.sequence, m);
  assert.equal(bySeq.size, frameCount);
  messages.forEach((m) => {
    const other = bySeq.get(m.sequence);
    assert.equal(other.logTime, m.logTime);
    assert.deepEqual(Buffer.from(other.data), Buffer.from(m.data));
  });
  // A time window through the chunk indexes.
  const from = messages[1000].logTime;
  const to = messages[1999].logTime;
  let inWindow = 0;
  for await (const m of indexed.readMessages({ startTime: from, endTime: to })) {
    check(m.logTime >= from && m.logTime <= to, "message inside the window");
    ++inWindow;
  }
  assert.equal(inWindow, 1000);
  await handle.close();

  console.log(`mcap check: ${checks} checks on ${frameCount} messages passed`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
