// The search panel's texts that have no catalogue entry (its set of entries is fixed). Kept
// together so moving them into the catalogue later is one edit.
export const searchTexts = {
  MIN_LENGTH_HINT: 'Type at least 2 characters…',
  CLEAR: 'Clear search',
} as const;
