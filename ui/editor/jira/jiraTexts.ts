// Texts of the Jira view that the catalogue in ../../shell/messages does not hold: its set
// of entries is fixed. Kept together so moving them into it later is one edit.

export const JIRA_BADGE = 'JIRA MARKUP';
export const JIRA_COPY = 'Copy';
export const JIRA_COPIED = 'Copied';
export const JIRA_EMPTY = '(empty document)';
