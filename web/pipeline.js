// Blocks in flight: the next block is read (and made into output) while this one is taken
// (written out, or added to a preview), so that the reading and the work overlap.

// Starts `start(block)` for each block of `blocks` (an iterable, read lazily, so that it can
// stop early) with at most `depth` started and not yet taken, and hands each result in order
// to `take(result, block)`. Every block started is settled before it returns or throws, so
// that nothing runs on behind the caller's back; the first failure is what it throws.
export async function inFlight(blocks, start, take, depth = 2) {
  const started = [];
  let failure = null;
  try {
    for (const block of blocks) {
      if (started.length === depth) {
        const next = started.shift();
        await take(await next.result, next.block);
      }
      const result = Promise.resolve(start(block));
      // Taken in its turn: until then, a failure is not one that nobody handles.
      result.catch(() => {});
      started.push({ block, result });
    }
    while (started.length) {
      const next = started.shift();
      await take(await next.result, next.block);
    }
  } catch (error) {
    failure = error;
  }
  if (failure) {
    await Promise.allSettled(started.map((item) => item.result));
    throw failure;
  }
}

// The blocks of `count` items from `first` on, at most `size` each: { first, count }.
export function* blocksOf(first, count, size) {
  const step = Math.max(1, Math.floor(size));
  for (let at = first; at < first + count; at += step) yield { first: at, count: Math.min(step, first + count - at) };
}
