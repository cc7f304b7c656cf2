// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ModalActions } from './ModalActions';
import { ProjectSelect } from './ProjectSelect';
import { SearchField } from './SearchField';
import { SegmentedChoice, type SegmentedKind } from './SegmentedChoice';

let container: HTMLElement;

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
});

afterEach(() => {
  render(null, container);
  container.remove();
});

const buttons = () => [...container.querySelectorAll<HTMLButtonElement>('button')];
const OPTIONS = [
  { value: 'a', label: 'A' },
  { value: 'b', label: 'B' },
];

describe('SegmentedChoice', () => {
  it.each<[SegmentedKind, string, string | null, string]>([
    ['tabs', 'tablist', 'tab', 'aria-selected'],
    ['radio', 'radiogroup', 'radio', 'aria-checked'],
    ['toggle', 'group', null, 'aria-pressed'],
  ])('as %s: a %s whose chosen button is marked', (kind, groupRole, buttonRole, state) => {
    render(<SegmentedChoice label="视图" kind={kind} options={OPTIONS} value="b" onChange={() => {}} />, container);
    const group = container.firstElementChild!;
    expect(group.getAttribute('role')).toBe(groupRole);
    expect(group.getAttribute('aria-label')).toBe('视图');
    expect(buttons().map((b) => [b.getAttribute('role'), b.getAttribute(state), b.className])).toEqual([
      [buttonRole, 'false', ''],
      [buttonRole, 'true', 'selected'],
    ]);
  });

  it('announces the fallback for an unknown value without drawing it as selected', () => {
    render(<SegmentedChoice label="主题" kind="radio" options={OPTIONS} value="z" fallback="a" onChange={() => {}} />, container);
    expect(buttons().map((b) => [b.getAttribute('aria-checked'), b.className])).toEqual([
      ['true', ''],
      ['false', ''],
    ]);
  });

  it('keeps its own class before "segmented" and reports every click', () => {
    const onChange = vi.fn();
    render(<SegmentedChoice class="view-tabs" label="视图" kind="tabs" options={OPTIONS} value="a" onChange={onChange} />, container);
    expect(container.firstElementChild!.className).toBe('view-tabs segmented');
    buttons()[1].click();
    buttons()[0].click();
    expect(onChange.mock.calls).toEqual([['b'], ['a']]);
  });
});

describe('SearchField', () => {
  it('reports typing and empties on Escape', () => {
    const onInput = vi.fn();
    render(<SearchField value="周" onInput={onInput} placeholder="搜索任务（Ctrl+F）" label="搜索任务" />, container);
    const input = container.querySelector<HTMLInputElement>('label.search input#screen-search')!;
    expect([input.type, input.getAttribute('aria-label'), input.value]).toEqual(['search', '搜索任务', '周']);
    input.value = '周报';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(onInput.mock.calls).toEqual([['周报'], ['']]);
  });
});

describe('ModalActions', () => {
  it('draws a cancel button and a confirming one that calls back', () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(<ModalActions confirmLabel="退出登录" tone="danger" autoFocus onCancel={onCancel} onConfirm={onConfirm} />, container);
    const [cancel, ok] = buttons();
    expect(container.firstElementChild!.className).toBe('modal-actions');
    expect([cancel.type, cancel.className, cancel.textContent]).toEqual(['button', 'btn', '取消']);
    expect([ok.type, ok.className, ok.hasAttribute('data-autofocus')]).toEqual(['button', 'btn btn-danger', true]);
    cancel.click();
    ok.click();
    expect([onCancel.mock.calls.length, onConfirm.mock.calls.length]).toEqual([1, 1]);
  });

  it('submits its form when there is no confirm callback', () => {
    const onSubmit = vi.fn((e: Event) => e.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <ModalActions class="field-wide" confirmLabel="保存" small disabled={false} onCancel={() => {}} />
      </form>,
      container,
    );
    const [cancel, save] = buttons();
    expect(container.querySelector('.modal-actions')!.className).toBe('modal-actions field-wide');
    expect([cancel.className, save.type, save.className, save.hasAttribute('data-autofocus')]).toEqual(['btn btn-small', 'submit', 'btn btn-primary btn-small', false]);
    cancel.click();
    expect(onSubmit).not.toHaveBeenCalled();
    save.click();
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('can stand alone with only the confirming button', () => {
    render(<ModalActions confirmLabel="知道了" autoFocus onConfirm={() => {}} />, container);
    expect(buttons().map((b) => b.textContent)).toEqual(['知道了']);
  });
});

describe('ProjectSelect', () => {
  const PROJECTS = [
    { id: 'p1', name: '官网改版' },
    { id: 'p2', name: '' },
  ];

  it('lists no project first, then every project, untitled ones by a stand-in name', () => {
    render(<ProjectSelect value="p2" onChange={() => {}} projects={PROJECTS} label="新任务关联项目" />, container);
    const select = container.querySelector('select')!;
    expect([select.getAttribute('aria-label'), select.value]).toEqual(['新任务关联项目', 'p2']);
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['', '不关联项目'],
      ['p1', '官网改版'],
      ['p2', '未命名项目'],
    ]);
  });

  it('reports the chosen project by id, and no project as the empty id', () => {
    const onChange = vi.fn();
    render(<ProjectSelect value="" onChange={onChange} projects={PROJECTS} label="关联项目" />, container);
    const select = container.querySelector('select')!;
    for (const index of [1, 0]) {
      select.selectedIndex = index;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
    expect(onChange.mock.calls).toEqual([['p1'], ['']]);
  });
});
