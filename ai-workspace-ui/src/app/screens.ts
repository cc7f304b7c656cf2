// Every screen of the notebook, in sidebar order. A new screen is added here
// and nowhere else: the sidebar, the screen switch and the Ctrl+digit keys all
// read this list.
import type { ComponentType } from 'preact';
import { MODEL_SCREEN } from '../logic/assistantSetup';
import { AccountScreen } from '../screens/Account';
import { AssistantSettingsScreen } from '../screens/AssistantSettings';
import { CalendarScreen } from '../screens/Calendar';
import { FocusScreen } from '../screens/Focus';
import { MemoScreen } from '../screens/Memo';
import { ProjectsScreen } from '../screens/Projects';
import { RangeReportScreen } from '../screens/RangeReport';
import { RecordsScreen } from '../screens/Records';
import { ReportScreen } from '../screens/Report';
import { SettingsScreen } from '../screens/Settings';
import { StatusScreen } from '../screens/Status';
import { TasksScreen } from '../screens/Tasks';

export interface ScreenEntry {
  id: string;
  label: string;
  icon: string;
  component: ComponentType;
  /** The digit that opens the screen together with Ctrl (or ⌘). */
  shortcut?: string;
  /** False for screens reached from elsewhere than the sidebar list. */
  nav: boolean;
}

export const SCREENS = [
  { id: 'tasks', label: '任务', icon: 'tasks', component: TasksScreen, shortcut: '1', nav: true },
  { id: 'records', label: '工作记录', icon: 'records', component: RecordsScreen, shortcut: '2', nav: true },
  { id: 'projects', label: '项目', icon: 'projects', component: ProjectsScreen, shortcut: '3', nav: true },
  { id: 'memo', label: '备忘录', icon: 'memo', component: MemoScreen, shortcut: '4', nav: true },
  { id: 'focus', label: '专注', icon: 'focus', component: FocusScreen, shortcut: '5', nav: true },
  { id: 'report', label: '日报', icon: 'report', component: ReportScreen, shortcut: '6', nav: true },
  { id: 'calendar', label: '日历', icon: 'calendar', component: CalendarScreen, nav: true },
  { id: 'weekly', label: '周报', icon: 'report', component: RangeReportScreen, nav: true },
  { id: 'status', label: '工作状态', icon: 'status', component: StatusScreen, shortcut: '7', nav: true },
  { id: 'settings', label: '设置与数据', icon: 'settings', component: SettingsScreen, shortcut: '8', nav: true },
  { id: 'assistant', label: MODEL_SCREEN, icon: 'sliders', component: AssistantSettingsScreen, shortcut: '9', nav: true },
  { id: 'account', label: '账号', icon: 'user', component: AccountScreen, nav: false },
] as const satisfies readonly ScreenEntry[];

export type ScreenId = (typeof SCREENS)[number]['id'];

export const screenById = (id: ScreenId): ScreenEntry => SCREENS.find((s) => s.id === id) ?? SCREENS[0];

export const screenForShortcut = (key: string): ScreenEntry | undefined =>
  (SCREENS as readonly ScreenEntry[]).find((s) => s.shortcut === key);
