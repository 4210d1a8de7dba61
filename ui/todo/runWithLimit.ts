// A bounded pool for asynchronous work: at most `limit` actions at a time, started in
// list order. After a failure nothing new starts; what runs is allowed to finish.

export async function runWithLimit<T>(
  items: readonly T[],
  limit: number,
  action: (item: T, index: number) => Promise<unknown>,
): Promise<void> {
  if (!Number.isInteger(limit) || limit < 1) {
    throw new Error(`runWithLimit: limit must be a whole number from 1, got ${limit}`);
  }
  let next = 0;
  let failure: { error: unknown } | undefined;
  const worker = async () => {
    while (failure === undefined && next < items.length) {
      const index = next++;
      try {
        await action(items[index]!, index);
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  if (failure) throw failure.error;
}
