/** The account picture, or the first character of the name on a coloured disc. */
export function Avatar(props: { src?: string; name: string; size?: number }) {
  const size = props.size ?? 32;
  const style = { width: `${size}px`, height: `${size}px`, fontSize: `${Math.round(size * 0.45)}px` };
  if (props.src) return <img class="avatar" src={props.src} alt="头像" style={style} />;
  const initial = Array.from(props.name.trim())[0] ?? '我';
  return (
    <span class="avatar avatar-initial" style={style} aria-hidden="true">
      {initial.toUpperCase()}
    </span>
  );
}
