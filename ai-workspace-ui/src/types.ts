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
