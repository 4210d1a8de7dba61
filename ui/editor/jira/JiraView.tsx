// The primary note as Jira wiki markup: read-only, with a button that copies it.
import { Check, Copy } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { messages } from '../../shell/messages';
import { copyText } from '../rich/codeBlock';
import { COPY_FAILED_TEXT } from '../rich/richTexts';
import { JIRA_BADGE, JIRA_COPIED, JIRA_COPY, JIRA_EMPTY } from './jiraTexts';
import { toJiraMarkup } from './toJiraMarkup';
import './jiraView.css';

export interface JiraViewProps {
  /** The note's body, front matter cut off. */
  markdown: string;
  /** The note is stored encrypted: copying puts its plain text on the clipboard. */
  encrypted: boolean;
}

export const COPIED_FOR_MS = 2000;
export const ENCRYPTED_WARNING_MS = 5000;

export default function JiraView({ markdown, encrypted }: JiraViewProps) {
  const markup = useMemo(() => toJiraMarkup(markdown), [markdown]);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await copyText(markup);
    } catch (error) {
      console.error('[JiraView] Copy failed:', error);
      toast.error(COPY_FAILED_TEXT);
      return;
    }
    if (encrypted) toast.warning(messages.ENCRYPT_JIRA_WARNING, { duration: ENCRYPTED_WARNING_MS });
    else toast.success(messages.EDITOR_JIRA_COPIED);
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };

  return (
    <div className="jira-preview" data-jira-preview>
      <div className="jira-preview__header">
        <span className="jira-preview__badge">{JIRA_BADGE}</span>
        <button
          type="button"
          className={copied ? 'jira-preview__copy-btn jira-preview__copy-btn--copied' : 'jira-preview__copy-btn'}
          title={messages.EDITOR_JIRA_COPY}
          aria-label={messages.EDITOR_JIRA_COPY}
          onClick={() => void copy()}
        >
          {copied ? <Check size={13} aria-hidden /> : <Copy size={13} aria-hidden />}
          <span>{copied ? JIRA_COPIED : JIRA_COPY}</span>
        </button>
      </div>
      <div className="jira-preview__content">
        <pre className="jira-preview__pre">{markup === '' ? JIRA_EMPTY : markup}</pre>
      </div>
    </div>
  );
}
