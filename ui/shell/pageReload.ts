// Its own module so tests can stand in for a real reload.
export function reloadPage(): void {
  window.location.reload()
}
