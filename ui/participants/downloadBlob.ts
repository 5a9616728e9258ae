// Saves data as a download under the given name, through a link with a download attribute.
export function downloadBlob(data: BlobPart, fileName: string): void {
  const address = URL.createObjectURL(new Blob([data]))
  const link = document.createElement('a')
  link.href = address
  link.download = fileName
  document.body.appendChild(link)
  link.click()
  link.remove()
  // The web view reads the blob after the click returns; free it once it surely has.
  setTimeout(() => URL.revokeObjectURL(address), 60_000)
}
