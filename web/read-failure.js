// Reading a file's bytes, for the page and its worker alike: a read that fails, or that comes
// back shorter than asked (the file shrank since it was chosen), is a ReadFailure, which the
// page words as the program does: "unable to read file".

export class ReadFailure extends Error {}

// The bytes of `blob` (a slice of a chosen file), all of them.
export async function readBlob(blob) {
  let bytes;
  try {
    bytes = await blob.arrayBuffer();
  } catch (error) {
    throw new ReadFailure(error.message, { cause: error });
  }
  if (bytes.byteLength !== blob.size) throw new ReadFailure('the file is shorter than when it was chosen');
  return bytes;
}
