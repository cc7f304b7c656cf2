// Shapes of what the program hands the page. Records are open: the program
// keeps keys it does not know, so the page may read and write extra ones.

export type Priority = '低' | '中' | '高';
export type RepeatRule = 'none' | 'daily' | 'weekly' | 'monthly';
export type ProjectStatus = '进行中' | '规划中';

export interface UserProfile {
  id: string;
  name: string;
  avatar: string;
  created_at: string;
  updated_at: string;
  [key: string]: unknown;
}

export interface Todo {
  id: string;
  _id: string;
  title: string;
  text: string;
  status: 'completed' | 'pending';
  done: boolean;
  priority: Priority;
  created_at: string;
  completed_at: string;
  done_at: string;
  order: number;
  note: string;
  remind_at: string;
  reminded: boolean;
  repeat: RepeatRule;
  /** A repeat `repeat` cannot say (工作日, 每周一三五…), as a recurrence rule; see logic/repeatRules. */
  repeat_rule?: string;
  tags: string[];
  pinned: boolean;
  project_id: string;
  [key: string]: unknown;
}

export interface WorkRecord {
  id: string;
  content: string;
  created_at: string;
  updated_at: string;
  time: string;
  tags: string[];
  category: string;
  project_id: string;
  [key: string]: unknown;
}

export interface ProjectTask {
  id?: string;
  title: string;
  status?: 'completed' | 'pending';
  done: boolean;
  order?: number;
  created_at?: string;
  completed_at?: string;
  [key: string]: unknown;
}

export interface Project {
  id: string;
  name: string;
  description: string;
  goal: string;
  progress: number;
  tasks: ProjectTask[];
  taskCount: number;
  deadline: string;
  status: ProjectStatus;
  created_at: string;
  updated_at: string;
  [key: string]: unknown;
}

export interface FocusSession {
  started_at: string;
  ended_at: string;
  minutes: number;
  task: string;
}

export interface Settings {
  always_on_top: boolean;
  startup_enabled: boolean;
  offwork_time: string;
  theme: string;
  data_file: string;
  backup_dir: string;
}

export interface PublicState {
  schema_version: number;
  user: UserProfile;
  memo: string;
  todos: Todo[];
  work_records: WorkRecord[];
  last_saved: string;
  settings: Settings;
  work_status_options: string[];
  current_work_status: string;
  current_status_image: string;
  projects: Project[];
  focus_sessions: FocusSession[];
  metrics: { total: number; completed: number; pending: number };
}

export interface AccountUser {
  id: string;
  name: string;
  email: string;
  created_at: string;
  last_login_at: string;
  avatar: string;
}

export interface AuthState {
  authenticated: boolean;
  has_account: boolean;
  user: AccountUser | null;
}

export interface AuthEnvelope {
  ok: boolean;
  error?: string;
  state: AuthState;
}

export interface BackupResult {
  ok: boolean;
  backup_dir: string;
  last_saved: string;
}

export interface DiagnosticsResult {
  ok: boolean;
  filename?: string;
  error?: string;
  cancelled?: boolean;
}

export const DEFAULT_STATUSES = ['热血打工中', '陷入牛思'] as const;
export const PRIORITIES: Priority[] = ['高', '中', '低'];
export const REPEAT_LABELS: Record<RepeatRule, string> = {
  none: '不重复',
  daily: '每天',
  weekly: '每周',
  monthly: '每月',
};
export const PROJECT_STATUSES: ProjectStatus[] = ['进行中', '规划中'];

// The assistant and its settings.

export type ApprovalPolicy = 'always' | 'trusted' | 'read_only';
export type PermissionMode = 'read_only' | 'work_write' | 'full_access';
export type ReasoningEffort = 'low' | 'medium' | 'high' | 'default';
export type ProviderName = 'openai' | 'anthropic' | 'deepseek' | 'compatible' | 'ollama';

/** A refusal of an envelope call: `ok` false and the program's message. */
export interface Refusal {
  ok: false;
  error: string;
}

/** One entry of the stored conversation. Attachments keep only name and type. */
export interface CopilotMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  createdAt: string;
  context: string;
  hidden: boolean;
  attachments: { name: string; type: string }[];
}

/** A picture sent with a question: the content travels as a data URL. */
export interface ChatAttachment {
  name: string;
  type: string;
  data_url: string;
}

/** One message of a chat request. */
export interface ChatRequestMessage {
  role: 'user' | 'assistant';
  content: string;
  attachments?: ChatAttachment[];
}

export interface ChatPayload {
  messages: ChatRequestMessage[];
}

export type ReadOnlyToolType = 'fetch_url' | 'search_web' | 'list_workspace' | 'search_workspace' | 'read_workspace_file';
export type WriteActionType =
  | 'create_task'
  | 'complete_task'
  | 'create_record'
  | 'create_project'
  | 'add_project_task'
  | 'update_task'
  | 'delete_task'
  | 'update_project'
  | 'delete_project'
  | 'batch';
export type ActionType = ReadOnlyToolType | WriteActionType;

/** An action proposed by the assistant, as the program validated it. */
export interface AgentAction {
  type: ActionType;
  title?: string;
  priority?: string;
  note?: string;
  remind_at?: string;
  project_id?: string;
  task_id?: string;
  tags?: string[];
  content?: string;
  category?: string;
  name?: string;
  description?: string;
  goal?: string;
  deadline?: string;
  patch?: Record<string, unknown>;
  actions?: AgentAction[];
  path?: string;
  query?: string;
  url?: string;
  start_line?: number;
  end_line?: number;
  [key: string]: unknown;
}

export interface ChatAnswer {
  ok: true;
  content: string;
  actions: AgentAction[];
  approval_policy: ApprovalPolicy;
  provider: string;
  model: string;
}

export interface StreamStart {
  ok: true;
  job_id: string;
}

/** One poll of a stream job: the pieces since the last poll, and at the end the final answer. */
export interface StreamPoll {
  ok: true;
  chunks: string[];
  done: boolean;
  cancelled: boolean;
  error: string;
  actions: AgentAction[];
  content: string;
  approval_policy: ApprovalPolicy;
  provider: string;
  model: string;
}

export interface ActionResult {
  ok: true;
  state: PublicState;
  /** Present for a read-only tool. */
  tool_output?: string;
  /** Present for a write action. */
  undo_token?: string;
}

export interface UndoResult {
  ok: true;
  state: PublicState;
}

/** Model settings as the page may see them: never the key itself. */
export interface AiSettings {
  provider: ProviderName;
  base_url: string;
  model: string;
  temperature: number;
  api_key_configured: boolean;
}

export interface AiSettingsPayload {
  provider?: string;
  base_url?: string;
  model?: string;
  temperature?: number;
  api_key?: string;
  clear_api_key?: boolean;
}

export interface AgentModelSection {
  provider: ProviderName;
  base_url: string;
  model: string;
  temperature: number;
  reasoning_effort: ReasoningEffort;
}

export interface AgentSection {
  approval_policy: ApprovalPolicy;
  permission_mode: PermissionMode;
  enable_actions: boolean;
  workspace_root: string;
  enable_web_tools: boolean;
  enabled_skills: string[];
  max_context_items: number;
  context_char_budget: number;
  custom_instructions: string;
}

export interface ContextSection {
  include_tasks: boolean;
  include_records: boolean;
  include_projects: boolean;
  include_focus: boolean;
  include_agent_memories: boolean;
}

export interface AgentConfigView {
  profile: 'user';
  model: AgentModelSection;
  agent: AgentSection;
  context: ContextSection;
  api_key_configured: boolean;
  config_path: string;
}

export interface AgentConfigPayload {
  model?: Partial<AgentModelSection>;
  agent?: Partial<AgentSection>;
  context?: Partial<ContextSection>;
  api_key?: string;
  clear_api_key?: boolean;
}

export interface AgentDiagnosis {
  ok: boolean;
  issues: string[];
  config_path: string;
  provider?: string;
  model?: string;
}

export interface ConnectionTest {
  ok: true;
  message: string;
  provider: string;
  model: string;
}

export interface SkillItem {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
  path: string;
}

export interface SkillState {
  ok: true;
  items: SkillItem[];
  workspace_instructions: { name: string; path: string }[];
}

export interface MemoryState {
  ok: true;
  codex_root: string;
  last_sync: string;
  max_sessions: number;
  count: number;
  selected_session_ids: string[];
  items: { id: string; title: string; workspace: string; updated_at: string }[];
  available_items: { id: string; title: string; updated_at: string; source_path: string }[];
}

export interface MemorySync extends MemoryState {
  imported: number;
  skipped: number;
}

/** Why the chosen provider cannot answer now. */
export type SetupReason = 'no_key' | 'unreachable' | 'no_model';

/** Whether the assistant can answer, and what a local Ollama offers. */
export interface AssistantSetup {
  ok: true;
  ready: boolean;
  provider: ProviderName;
  model: string;
  base_url: string;
  reason: SetupReason | null;
  /** Ollama at the configured address (when it is the provider) or at its default one. */
  ollama: { reachable: boolean; base_url: string; models: string[] };
}

export interface ProviderModels {
  ok: true;
  provider: ProviderName;
  model: string;
  /** Installed or offered models of the chosen provider. */
  models: string[];
  /** Recently used model names, newest first. */
  recent: string[];
}

/**
 * One message of a stored conversation. The program reads the fields named
 * here and keeps every other one the page gives it.
 */
export interface SavedMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  createdAt: string;
  hidden?: boolean;
  phase?: string;
  attachments?: { name: string; type: string; data_url?: string }[];
  [key: string]: unknown;
}

export interface ConversationSummary {
  id: string;
  title: string;
  created_at: string;
  updated_at: string;
  message_count: number;
}

export interface Conversation {
  id: string;
  title: string;
  created_at: string;
  updated_at: string;
  messages: SavedMessage[];
}

export interface ConversationList {
  ok: true;
  current: string;
  items: ConversationSummary[];
}

export interface ConversationOpened {
  ok: true;
  current: string;
  conversation: Conversation;
}

/** After a deletion: the list, and the conversation that is current now. */
export interface ConversationDeleted extends ConversationList {
  conversation: Conversation;
}

export interface ConversationSaved {
  ok: true;
  updated_at: string;
  /** The title as stored: the program names a new conversation after its first question. */
  title: string;
}

export interface ConversationExport {
  ok: boolean;
  filename?: string;
  cancelled?: boolean;
  error?: string;
}

export interface CodexImportProgress {
  ok: true;
  running: boolean;
  sessions_done: number;
  sessions_total: number;
  bytes_read: number;
  bytes_total: number;
}

/** What the program says of the notebook's changes (get_state_version). */
export interface StateVersion {
  /** Changes with every change of the notebook. */
  version: number;
  /** Changes only with another writer's changes (a sync tool, a script through the program). */
  outside_version: number;
  /** The last things about such changes the user should know, each with a rising id. */
  notices: { id: number; kind: string; text: string; files: string[]; undo_token?: string }[];
}

/** What the user's own AI agents may do, and the program that serves them (`quillmoor mcp`). */
export interface McpSettings {
  permission: 'off' | 'read' | 'write';
  program: string;
}
