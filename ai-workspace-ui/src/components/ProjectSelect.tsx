import type { Project } from '../types';

/**
 * The project a new task or record belongs to: "不关联项目" (the empty id) and
 * one option per project, untitled ones shown as "未命名项目".
 */
export function ProjectSelect(props: {
  value: string;
  onChange: (projectId: string) => void;
  projects: readonly Pick<Project, 'id' | 'name'>[];
  label: string;
}) {
  return (
    <select value={props.value} onChange={(e) => props.onChange(e.currentTarget.value)} aria-label={props.label}>
      <option value="">不关联项目</option>
      {props.projects.map((p) => (
        <option key={p.id} value={p.id}>
          {p.name || '未命名项目'}
        </option>
      ))}
    </select>
  );
}
