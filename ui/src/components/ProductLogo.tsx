import logoUrl from '../assets/logo.svg';

/** The product logo, used in the sidebar, the sign-in card, the agreement screen and About. */
export function ProductLogo({
  size = 40,
  className,
  alt = 'Kalvix Lite',
}: {
  size?: number;
  className?: string;
  alt?: string;
}) {
  return <img src={logoUrl} width={size} height={size} alt={alt} className={className} draggable={false} />;
}

export { logoUrl };
