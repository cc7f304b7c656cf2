// Every call the program offers the page: its arguments in order, what it
// answers, and how it reports a failure. `call` and `callEnvelope` take their
// types from here, so a misspelt name or a wrong argument does not compile.
import type { StateChanges } from './logic/stateChanges';
import type { McpPermission } from './logic/mcpSetup';
import type {
  ActionResult,
  McpSettings,
  StateVersion,
  AgentAction,
  AgentConfigPayload,
  AgentConfigView,
  AgentDiagnosis,
  AiSettings,
  AssistantSetup,
  AiSettingsPayload,
  AuthEnvelope,
  AuthState,
  BackupResult,
  ChatAnswer,
  ChatPayload,
  CodexImportProgress,
  ConnectionTest,
  Conversation,
  ConversationDeleted,
  ConversationExport,
  ConversationList,
  ConversationOpened,
  ConversationSaved,
  CopilotMessage,
  DiagnosticsResult,
  MemoryState,
  MemorySync,
  Project,
  ProviderModels,
  PublicState,
  Refusal,
  SavedMessage,
  Settings,
  SkillState,
  StreamPoll,
  StreamStart,
  Todo,
  UndoResult,
  UserProfile,
  WorkRecord,
} from './types';

/**
 * raising: a failure rejects the call with the program's message.
 * envelope: a failure answers `{ok: false, error}`; `result` is the success.
 * boolean: true when done, false otherwise, without a message.
 */
export type CallStyle = 'raising' | 'envelope' | 'boolean';

interface Raising<A extends unknown[], R> {
  args: A;
  result: R;
  style: 'raising';
}
interface Enveloped<A extends unknown[], R> {
  args: A;
  result: R;
  style: 'envelope';
}
interface Boolean<A extends unknown[]> {
  args: A;
  result: boolean;
  style: 'boolean';
}

export interface RegisterPayload {
  name: string;
  email: string;
  password: string;
  remember: boolean;
}
export interface LoginPayload {
  email: string;
  password: string;
  remember: boolean;
}
export interface AccountPayload {
  name?: string;
  current_password?: string;
  new_password?: string;
}

export interface BridgeCalls {
  // State and window
  get_state: Raising<[], PublicState>;
  /** Cheap: changes with the notebook; `outside_version` only with another writer's changes. */
  get_state_version: Raising<[], StateVersion>;
  /** One of the editing calls by name, answering only what changed since `knownVersion` (see logic/stateChanges). */
  edit_changes: Raising<[name: string, args: unknown[], knownVersion: number | null], StateChanges>;
  /** The user's own AI agents (MCP): what they may do, and the program that serves them. */
  get_mcp_settings: Raising<[], McpSettings>;
  update_mcp_permission: Raising<[permission: McpPermission], McpSettings>;
  /** A tool as an agent calls it; the page uses it to undo an agent's change. */
  mcp_call_tool: Raising<[name: string, args: Record<string, unknown>], { result?: unknown; invalid?: string }>;
  mcp_list_tools: Raising<[], { tools: unknown[]; permission: McpPermission }>;
  mcp_list_resources: Raising<[], { resources: unknown[] }>;
  mcp_read_resource: Raising<[uri: string], { contents?: unknown[]; not_found?: string }>;
  window_action: Boolean<[action: 'minimize' | 'maximize' | 'restore' | 'toggle_maximize' | 'close' | (string & {})]>;
  begin_resize: Boolean<[edge: string]>;
  /** Shown by the desktop, or left to the page's own Notification API. */
  notify_desktop: Raising<[title: string, body?: string], { shown: boolean; use_page?: boolean }>;
  /** A task's reminder: with 完成 and 稍后提醒 in the desktop window, answered by a `quillmoor-reminder` event. */
  notify_task_reminder: Raising<[title: string, body: string, taskId: string], { shown: boolean; use_page?: boolean }>;
  /** Asks where to save (suggesting `name`), then writes the page's Markdown there. */
  save_markdown_file: Enveloped<[name: string, text: string], ConversationExport>;
  resize_window: Raising<[width: number, height: number, x: number, y: number], boolean>;

  // Notebook editing: each answers the whole notebook state
  save_memo: Raising<[memo: string], PublicState>;
  update_user: Raising<[patch: Partial<UserProfile>], PublicState>;
  add_work_record: Raising<[payload: Partial<WorkRecord>], PublicState>;
  update_work_record: Raising<[recordId: string, patch: Partial<WorkRecord>], PublicState>;
  delete_work_record: Raising<[recordId: string], PublicState>;
  add_todo: Raising<[payload: Partial<Todo>], PublicState>;
  update_todo: Raising<[todoId: string, patch: Partial<Todo>], PublicState>;
  reorder_todos: Raising<[todoIds: string[]], PublicState>;
  delete_todo: Raising<[todoId: string], PublicState>;
  clear_completed: Raising<[], PublicState>;
  /** Puts removed todos back with their own id and order, each at its old place in the list. */
  restore_todos: Raising<[entries: { index: number; todo: Todo }[]], PublicState>;
  add_project: Raising<[payload: Partial<Project>], PublicState>;
  update_project: Raising<[projectId: string, patch: Partial<Project>], PublicState>;
  delete_project: Raising<[projectId: string], PublicState>;

  // Work status, settings, focus and report
  set_work_status: Raising<[status: string], PublicState>;
  add_work_status: Raising<[name: string], PublicState>;
  remove_work_status: Raising<[status: string], PublicState>;
  update_settings: Raising<[patch: Partial<Settings>], PublicState>;
  complete_focus_session: Raising<[minutes: number, task: string], PublicState>;
  generate_daily_report: Raising<[], string>;

  // Backup, export, restore and diagnostics
  create_backup: Raising<[], BackupResult>;
  export_data: Raising<[], boolean>;
  export_diagnostics: Enveloped<[], DiagnosticsResult>;
  restore_data: Raising<[], PublicState>;
  open_data_folder: Raising<[], boolean>;
  open_release_notes: Boolean<[]>;

  // Account
  get_auth_state: Raising<[], AuthState>;
  register_account: Enveloped<[payload: RegisterPayload], AuthEnvelope>;
  login_account: Enveloped<[payload: LoginPayload], AuthEnvelope>;
  logout_account: Enveloped<[], AuthEnvelope>;
  update_account: Enveloped<[payload: AccountPayload], AuthEnvelope>;
  choose_account_avatar: Enveloped<[], AuthEnvelope>;
  remove_account_avatar: Enveloped<[], AuthEnvelope>;

  // Model and agent settings, skills
  get_ai_settings: Raising<[], AiSettings>;
  update_ai_settings: Raising<[payload: AiSettingsPayload], AiSettings>;
  get_agent_config: Raising<[], AgentConfigView>;
  update_agent_config: Raising<[payload: AgentConfigPayload], AgentConfigView>;
  /** A cancelled dialog answers the view unchanged; an unusable folder a refusal. */
  choose_agent_workspace_folder: Raising<[], AgentConfigView | Refusal>;
  open_agent_config: Raising<[], boolean>;
  /** A failed diagnosis is `ok` false with the failure among its `issues`. */
  diagnose_agent_config: Enveloped<[], AgentDiagnosis>;
  test_ai_connection: Enveloped<[payload?: Record<string, unknown>], ConnectionTest>;
  get_agent_skill_state: Enveloped<[], SkillState>;
  install_agent_skill: Enveloped<[], SkillState>;
  set_agent_skill_enabled: Enveloped<[payload: { skill_id: string; enabled: boolean }], SkillState>;
  remove_agent_skill: Enveloped<[skillId: string], SkillState>;
  /** Whether the chosen provider can answer now, and the models of a local Ollama. */
  check_assistant_setup: Enveloped<[], AssistantSetup>;
  list_provider_models: Enveloped<[], ProviderModels>;

  // Assistant conversation and actions
  get_copilot_history: Raising<[], CopilotMessage[]>;
  save_copilot_history: Raising<[payload: { messages: Partial<CopilotMessage>[] }], boolean>;
  clear_copilot_history: Raising<[], boolean>;
  copilot_chat: Enveloped<[payload: ChatPayload], ChatAnswer>;
  start_copilot_stream: Enveloped<[payload: ChatPayload], StreamStart>;
  poll_copilot_stream: Enveloped<[jobId: string], StreamPoll>;
  cancel_copilot_stream: Boolean<[jobId: string]>;
  execute_agent_action: Enveloped<[payload: { action: AgentAction }], ActionResult>;
  undo_agent_action: Enveloped<[token: string], UndoResult>;

  // Conversations; the current one is also what the copilot history serves
  /** Newest first; a query keeps the titles that hold it. */
  list_conversations: Enveloped<[query?: string], ConversationList>;
  /** Without an id, the current conversation. */
  get_conversation: Enveloped<[id?: string], { ok: true; conversation: Conversation }>;
  create_conversation: Enveloped<[], ConversationOpened>;
  open_conversation: Enveloped<[id: string], ConversationOpened>;
  rename_conversation: Enveloped<[id: string, title: string], ConversationList>;
  delete_conversation: Enveloped<[id: string], ConversationDeleted>;
  save_conversation: Enveloped<[payload: { id: string; title?: string; messages: SavedMessage[] }], ConversationSaved>;
  /** Asks where to save, then writes the conversation as Markdown. */
  export_conversation: Enveloped<[id: string], ConversationExport>;

  // External agent memories
  get_agent_memory_state: Enveloped<[], MemoryState>;
  choose_agent_memory_folder: Enveloped<[], MemoryState>;
  sync_codex_memories: Enveloped<[payload?: { root?: string; session_ids?: string[] }], MemorySync>;
  set_agent_memory_selection: Enveloped<[payload: { session_ids: string[] }], MemoryState>;
  clear_agent_memories: Enveloped<[provider?: string], MemoryState>;
  get_codex_import_progress: Enveloped<[], CodexImportProgress>;
}

export type CallName = keyof BridgeCalls;
export type CallArgs<K extends CallName> = BridgeCalls[K]['args'];
/** What a call answers: an envelope call's refusal included. */
export type CallAnswer<K extends CallName> = BridgeCalls[K] extends { style: 'envelope' }
  ? BridgeCalls[K]['result'] | Refusal
  : BridgeCalls[K]['result'];
export type EnvelopeCallName = { [K in CallName]: BridgeCalls[K]['style'] extends 'envelope' ? K : never }[CallName];
/** Calls that answer the whole notebook state. */
export type StateCallName = { [K in CallName]: BridgeCalls[K]['result'] extends PublicState ? K : never }[CallName];

/** The style of every call, checked against the type above by the compiler. */
export const CALL_STYLES: { [K in CallName]: BridgeCalls[K]['style'] } = {
  get_state: 'raising',
  get_state_version: 'raising',
  edit_changes: 'raising',
  get_mcp_settings: 'raising',
  update_mcp_permission: 'raising',
  mcp_call_tool: 'raising',
  mcp_list_tools: 'raising',
  mcp_list_resources: 'raising',
  mcp_read_resource: 'raising',
  window_action: 'boolean',
  begin_resize: 'boolean',
  notify_desktop: 'raising',
  notify_task_reminder: 'raising',
  save_markdown_file: 'envelope',
  resize_window: 'raising',
  save_memo: 'raising',
  update_user: 'raising',
  add_work_record: 'raising',
  update_work_record: 'raising',
  delete_work_record: 'raising',
  add_todo: 'raising',
  update_todo: 'raising',
  reorder_todos: 'raising',
  delete_todo: 'raising',
  clear_completed: 'raising',
  restore_todos: 'raising',
  add_project: 'raising',
  update_project: 'raising',
  delete_project: 'raising',
  set_work_status: 'raising',
  add_work_status: 'raising',
  remove_work_status: 'raising',
  update_settings: 'raising',
  complete_focus_session: 'raising',
  generate_daily_report: 'raising',
  create_backup: 'raising',
  export_data: 'raising',
  export_diagnostics: 'envelope',
  restore_data: 'raising',
  open_data_folder: 'raising',
  open_release_notes: 'boolean',
  get_auth_state: 'raising',
  register_account: 'envelope',
  login_account: 'envelope',
  logout_account: 'envelope',
  update_account: 'envelope',
  choose_account_avatar: 'envelope',
  remove_account_avatar: 'envelope',
  get_ai_settings: 'raising',
  update_ai_settings: 'raising',
  get_agent_config: 'raising',
  update_agent_config: 'raising',
  choose_agent_workspace_folder: 'raising',
  open_agent_config: 'raising',
  diagnose_agent_config: 'envelope',
  test_ai_connection: 'envelope',
  get_agent_skill_state: 'envelope',
  install_agent_skill: 'envelope',
  set_agent_skill_enabled: 'envelope',
  remove_agent_skill: 'envelope',
  check_assistant_setup: 'envelope',
  list_provider_models: 'envelope',
  get_copilot_history: 'raising',
  save_copilot_history: 'raising',
  clear_copilot_history: 'raising',
  copilot_chat: 'envelope',
  start_copilot_stream: 'envelope',
  poll_copilot_stream: 'envelope',
  cancel_copilot_stream: 'boolean',
  execute_agent_action: 'envelope',
  undo_agent_action: 'envelope',
  list_conversations: 'envelope',
  get_conversation: 'envelope',
  create_conversation: 'envelope',
  open_conversation: 'envelope',
  rename_conversation: 'envelope',
  delete_conversation: 'envelope',
  save_conversation: 'envelope',
  export_conversation: 'envelope',
  get_agent_memory_state: 'envelope',
  choose_agent_memory_folder: 'envelope',
  sync_codex_memories: 'envelope',
  set_agent_memory_selection: 'envelope',
  clear_agent_memories: 'envelope',
  get_codex_import_progress: 'envelope',
};
